/*
 * Windows side of file reading and saving, with UTF-8 paths widened for the W functions.
 * WriteFileAtomically checks the attributes, writes and flushes a uniquely named temporary file
 * beside the target, then puts it in place with ReplaceFileW or MoveFileExW. ReadFileText reads
 * only handles of disk files. Windows error codes become the shared texts through
 * Win32FileErrorText.
 */
#include "common/FileUtil.h"

#include "common/Win32Text.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vantrel {

namespace {

void SetError(std::string* error, const std::string& what, const std::string& why) {
    if (error)
        *error = what + ": " + why;
}

void SetLastError(std::string* error, const std::string& what) {
    SetError(error, what, Win32FileErrorText(::GetLastError()));
}

std::string FolderOf(const std::string& path) {
    // Both separators count, and a path like "\x" gives "\". Here the folder appears only in an
    // error message.
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool WriteAll(HANDLE h, std::string_view contents) {
    size_t done = 0;
    while (done < contents.size()) {
        // WriteFile takes a DWORD count, so each call writes at most 1 MiB (1 << 20 bytes). A call
        // that writes nothing counts as failure, which keeps the loop from spinning.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(h, contents.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

std::string Win32FileErrorText(unsigned long code) {
    // Sharing and lock violations read as permission denied. A full disk uses strerror(ENOSPC), so
    // the wording matches the POSIX side.
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return kNoSuchFileText;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return kPermissionDeniedText;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::strerror(ENOSPC);
    default:
        break;
    }
    return SystemErrorText(code);
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
    const std::wstring target = WideText(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            SetError(error, path, kIsFolderText);
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_DEVICE) {
            SetError(error, path, kNotRegularText);
            return false;
        }
        // The file was made read-only on purpose.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            SetError(error, path, kReadOnlyText);
            return false;
        }
    }
    // A temporary file beside the target, so that the replacement stays on one volume.
    std::wstring tmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Names are target + ".tmp<pid>_<n>". CREATE_NEW fails on a taken name, which moves on to the
    // next attempt; any other error ends the search at once. Share mode 0 keeps others out while
    // the file is written.
    for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        tmp = target + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
              std::to_wstring(attempt);
        h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        SetLastError(error, "cannot create a temporary file in the folder " + FolderOf(path));
        return false;
    }
    // The contents are flushed before the temporary file replaces anything, so the target is only
    // ever swapped for a complete file.
    if (!WriteAll(h, contents) || !::FlushFileBuffers(h)) {
        SetLastError(error, "cannot write " + path);
        ::CloseHandle(h);
        ::DeleteFileW(tmp.c_str());
        return false;
    }
    ::CloseHandle(h);
    // An existing file is replaced so that its attributes, access rights and creation time
    // stay; where the file system cannot (some network shares), the new file is moved over it.
    bool replaced = false;
    if (exists)
        replaced = ::ReplaceFileW(target.c_str(), tmp.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
    // A new file goes straight to MoveFileExW. MOVEFILE_WRITE_THROUGH makes the call return only
    // once the move is on disk.
    if (!replaced && !::MoveFileExW(tmp.c_str(), target.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetLastError(error, "cannot replace " + path);
        ::DeleteFileW(tmp.c_str());
        return false;
    }
    // The attributes (hidden, system, archive) as they were, also where the file was moved
    // over rather than replaced.
    if (exists && ::GetFileAttributesW(target.c_str()) != attributes)
        ::SetFileAttributesW(target.c_str(), attributes);
    return true;
}

bool ReadFileText(const std::string& path, std::string& text, std::string* error) {
    const std::wstring wide = WideText(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        SetLastError(error, path);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetError(error, path, kIsFolderText);
        return false;
    }
    // These share flags let other programs read, write or delete the file while it is being read.
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetLastError(error, path);
        return false;
    }
    // A device (CON, a COM port, a pipe) could block: only disk files are read.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        SetError(error, path, kNotRegularText);
        return false;
    }
    text.clear();
    char chunk[65536];
    for (;;) {
        DWORD n = 0;
        // On a synchronous handle, a read of 0 bytes is the end of the file. On failure, text
        // keeps what was read so far.
        if (!::ReadFile(h, chunk, sizeof chunk, &n, nullptr)) {
            SetLastError(error, path);
            ::CloseHandle(h);
            return false;
        }
        if (n == 0)
            break;
        text.append(chunk, n);
    }
    ::CloseHandle(h);
    return true;
}

} // namespace vantrel
