#pragma once

// The few services of the operating system the core needs beyond standard C++, each with a
// Linux and a Windows side (PosixHost.cpp, Win32Host.cpp). Paths are UTF-8 throughout.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The local time of a moment (thread-safe).
inline std::tm LocalTime(std::time_t moment) {
    std::tm local{};
#ifdef _WIN32
    ::localtime_s(&local, &moment);
#else
    ::localtime_r(&moment, &local);
#endif
    return local;
}

// A UTF-8 path for the standard library's file functions and streams (on Windows the wide
// form, so that names outside the local code page open too).
std::filesystem::path FsPath(const std::string& utf8);
// And back.
std::string Utf8Path(const std::filesystem::path& path);

// An environment variable as UTF-8; empty when unset.
std::string EnvironmentText(const char* name);

// A file lines are appended to (created when missing): a descriptor, or -1 with errno set.
int OpenForAppend(const std::string& path);
// The size of the open file, -1 when it is no regular file (a folder, a device, a pipe).
long long RegularFileSize(int fd);
// Appends the line in one write; a line the system took only in part (a full disk, a size
// limit) is taken out again, so that the file ends with a whole line. false with errno set.
bool AppendWholeLine(int fd, std::string_view line);
void CloseFile(int fd);

// An exclusive advisory lock on a lock file beside what it guards, held until destroyed;
// another program's lock is waited for.
class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // false with the reason ("cannot lock PATH: REASON").
    bool Acquire(const std::string& path, std::string* error);

private:
    intptr_t handle_ = -1;
};

// The user's decimal separator for the value labels, as the window takes it from the locale.
// The process locale itself stays "C": files are written with a full stop whatever the
// user's language.
std::string UserDecimalSeparator();

// Whether standard error is a terminal (progress lines are drawn there only).
bool StderrIsTerminal();

// Standard error written a whole line at a time rather than a piece at a time (a message of
// five pieces was five system calls). Where the C library knows no line buffering (Windows:
// it would hold everything back until the end), it stays as it is.
void LineBufferStandardError();

// The program's arguments after its name, as UTF-8 (on Windows taken from the wide command
// line, so that file names outside the code page come through), and the console set to show
// UTF-8 text.
std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace vantrel
