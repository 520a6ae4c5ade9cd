/*
 * Turns an errno code from a failed file operation into short message text: four codes get the
 * fixed wording defined here, and any other code gets the C library's own description.
 */
#include "common/FileUtil.h"

#include <cerrno>
#include <cstring>

namespace vantrel {

const char* const kNoSuchFileText = "no such file";
const char* const kIsFolderText = "is a folder";
const char* const kPermissionDeniedText = "permission denied";
const char* const kNotRegularText = "is not a regular file";
const char* const kReadOnlyText = "the file is read-only";

std::string FileErrorText(int code) {
    switch (code) {
    case ENOENT:
        return kNoSuchFileText;
    case EISDIR:
        return kIsFolderText;
    // EACCES and EPERM give the user the same text.
    case EACCES:
    case EPERM:
        return kPermissionDeniedText;
    default:
        return std::strerror(code);
    }
}

} // namespace vantrel
