/*
 * Windows side of the host services. UTF-8 strings are converted to and from UTF-16 for the W
 * functions, and files are opened through the C runtime with wide names. FileLock keeps its HANDLE
 * in the intptr_t member and locks it with LockFileEx.
 */
#include "common/Host.h"

#include "common/FileUtil.h"
#include "common/Win32Text.h"

#include <windows.h>

#include <shellapi.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace vantrel {

std::wstring WideText(const std::string& utf8) {
    // Empty input returns early because a zero-length conversion reports failure. The first call
    // measures the result and the second fills it; if the first fails, n is 0 and the result is
    // empty.
    if (utf8.empty())
        return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Utf8Text(const wchar_t* text, size_t length) {
    if (length == 0)
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::string SystemErrorText(unsigned long code) {
    char* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, hence the
    // pointer-to-pointer cast and the LocalFree.
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n && text ? std::string(text, n) : std::string();
    if (text)
        ::LocalFree(text);
    // Trailing line ends, spaces and full stops are stripped so the text fits after ": ", e.g.
    // "Access is denied.\r\n" becomes "Access is denied". With no text at all, code 5 gives "error
    // 5".
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(code) : out;
}

std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(WideText(utf8));
}

std::string Utf8Path(const std::filesystem::path& path) {
    return Utf8Text(path.wstring());
}

std::string EnvironmentText(const char* name) {
    const std::wstring wideName = WideText(name);
    // The first call returns the size including the terminating null, the second the length
    // without it, hence the resize. An unset variable returns 0 and gives an empty string.
    const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), n);
    value.resize(got);
    return Utf8Text(value);
}

int OpenForAppend(const std::string& path) {
    // _O_BINARY keeps line ends from being translated to CR LF, and _O_NOINHERIT keeps child
    // processes from getting the descriptor.
    return ::_wopen(WideText(path).c_str(),
                    _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

long long RegularFileSize(int fd) {
    // The 64-bit stat reports sizes beyond 2 GiB.
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0 || !(info.st_mode & _S_IFREG))
        return -1;
    return static_cast<long long>(info.st_size);
}

bool AppendWholeLine(int fd, std::string_view line) {
    // A size of -1 (not a regular file) means a partial write is not cut back. The _chsize_s
    // result is ignored and errno is set last.
    const long long size = RegularFileSize(fd);
    const int written = ::_write(fd, line.data(), static_cast<unsigned>(line.size()));
    if (written == static_cast<int>(line.size()))
        return true;
    const int code = written >= 0 ? ENOSPC : errno;
    if (written > 0 && size >= 0)
        ::_chsize_s(fd, size);
    errno = code;
    return false;
}

void CloseFile(int fd) {
    ::_close(fd);
}

FileLock::~FileLock() {
    if (handle_ != -1) {
        HANDLE h = reinterpret_cast<HANDLE>(handle_);
        OVERLAPPED whole{};
        ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(h);
    }
}

bool FileLock::Acquire(const std::string& path, std::string* error) {
    HANDLE h = ::CreateFileW(WideText(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole{};
    // Offset 0 with length MAXDWORD:MAXDWORD covers the file whatever its size. Without
    // LOCKFILE_FAIL_IMMEDIATELY, the call waits for any other holder.
    if (h == INVALID_HANDLE_VALUE ||
        !::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD code = ::GetLastError();
        if (error)
            *error = "cannot lock " + path + ": " + Win32FileErrorText(code);
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

std::string UserDecimalSeparator() {
    wchar_t buffer[8] = {};
    // The count includes the terminating null, so more than 1 means at least one character.
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) > 1)
        return Utf8Text(buffer);
    return ".";
}

bool StderrIsTerminal() {
    // _isatty is nonzero for any character device.
    return ::_isatty(_fileno(stderr)) != 0;
}

void LineBufferStandardError() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    ::SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(Utf8Text(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

} // namespace vantrel
