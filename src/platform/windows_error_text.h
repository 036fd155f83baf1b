// The reasons of the Windows file layer in the words the POSIX layer gives
// them: the C library's text of the matching error number ("Permission
// denied", "Is a directory", "Too many open files"), so that a message
// reads the same on every system and in every language Windows speaks
// (its own texts, from FormatMessage, come in the user's language).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orvan {

struct WindowsErrorWording {
  uint32_t code;     // a GetLastError() code
  const char* text;  // what the C library of a POSIX system says for its errno
};

// Every code that has a wording, each once.
std::span<const WindowsErrorWording> WindowsErrorWordings();

// The wording of `code`, or "Windows error N" for a code without one.
std::string WindowsErrorText(uint32_t code);

}  // namespace orvan
