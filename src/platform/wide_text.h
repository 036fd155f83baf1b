// UTF-8 text to and from the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace orvan {

// UTF-16 from UTF-8; false for bytes that are not UTF-8.
bool WideText(std::string_view utf8, std::wstring* wide);
// UTF-8 from UTF-16 (an unpaired surrogate becomes U+FFFD).
std::string NarrowText(std::wstring_view wide);
// A path for the wide file functions: UTF-16, and past the old limit of 260
// characters in the extended form that lifts it. False for bytes that are
// not UTF-8.
bool SystemPath(std::string_view utf8, std::wstring* wide);

}  // namespace orvan
