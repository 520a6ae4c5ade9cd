/*
 * POSIX side of the host services. Paths and environment values pass through as bytes, files are
 * plain descriptors, and FileLock holds a flock on the lock file.
 */
#include "common/Host.h"

#include "common/FileUtil.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(utf8);
}

std::string Utf8Path(const std::filesystem::path& path) {
    return path.string();
}

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

int OpenForAppend(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

long long RegularFileSize(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

// The size is taken before the write so that a partial write can be cut back to it. A short write
// sets no errno, so ENOSPC is reported. errno is set again last because ftruncate may change it.
bool AppendWholeLine(int fd, std::string_view line) {
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written == static_cast<ssize_t>(line.size()))
        return true;
    const int code = written >= 0 ? ENOSPC : errno;
    if (written > 0 && sized && ::ftruncate(fd, info.st_size) != 0) {
        // Nothing more to do: the error says the file could not be written.
    }
    errno = code;
    return false;
}

void CloseFile(int fd) {
    ::close(fd);
}

FileLock::~FileLock() {
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_)); // also lets go of the lock
}

bool FileLock::Acquire(const std::string& path, std::string* error) {
    // flock with LOCK_EX waits until any other holder lets go. The lock file stays on disk
    // afterwards.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        if (error)
            *error = "cannot lock " + path + ": " + FileErrorText(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

std::string UserDecimalSeparator() {
    std::string separator = ".";
    // newlocale with "" takes the user's numeric locale from the environment without touching the
    // process locale. The result is "." when no locale can be made or it names no separator.
    if (locale_t user = ::newlocale(LC_NUMERIC_MASK, "", nullptr)) {
        if (const char* radix = ::nl_langinfo_l(RADIXCHAR, user); radix && *radix)
            separator = radix;
        ::freelocale(user);
    }
    return separator;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void LineBufferStandardError() {
    // setvbuf is allowed only before any other operation on the stream, so this must run before
    // anything is written to stderr. Clearing unitbuf stops std::cerr from flushing after every
    // insertion.
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    std::cerr.unsetf(std::ios_base::unitbuf);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // An argc of 0 gives an empty list.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace vantrel
