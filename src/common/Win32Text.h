#pragma once

// Text across the Windows API, for the Windows side of the host layer only: the tool's UTF-8
// to and from the API's wide strings, and the system's own words for an error code.

#include <string>

namespace vantrel {

std::wstring WideText(const std::string& utf8);
std::string Utf8Text(const wchar_t* text, size_t length);
inline std::string Utf8Text(const std::wstring& text) {
    return Utf8Text(text.data(), text.size());
}
// FormatMessage's text for a GetLastError or Winsock code, without the full stop and line
// break at its end; "error N" when the system has none.
std::string SystemErrorText(unsigned long code);

} // namespace vantrel
