#include "cli/shown_text.h"

#include <cstdint>

#include "platform/file_access.h"

namespace orvan {
namespace {

// The length of the UTF-8 character starting at `at`, or 0 when the bytes
// there are none (a stray continuation byte, an overlong form, a surrogate,
// a cut-off sequence or a code point past U+10FFFF).
size_t CharacterLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t low = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < low || code > 0x10FFFF || surrogate ? 0 : length;
}

void AddOctal(std::string& shown, uint8_t byte) {
  shown += '\\';
  shown += static_cast<char>('0' + ((byte >> 6) & 7));
  shown += static_cast<char>('0' + ((byte >> 3) & 7));
  shown += static_cast<char>('0' + (byte & 7));
}

// The escape of a control character that has a letter of its own, or 0.
char EscapeLetter(char c) {
  switch (c) {
    case '\a':
      return 'a';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\v':
      return 'v';
    default:
      return 0;
  }
}

}  // namespace

std::string ShownText(std::string_view text, bool keep_backslash) {
  std::string shown;
  shown.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const auto byte = static_cast<uint8_t>(c);
    const size_t length = CharacterLength(text, at);
    // U+0080..U+009F: the C1 controls, two bytes in UTF-8.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<uint8_t>(text[at + 1]) < 0xA0;
    if (length == 0 || c1) {
      AddOctal(shown, byte);
      ++at;
      continue;
    }
    if (length > 1) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    if (c == '\\' && !keep_backslash) {
      shown += "\\\\";
    } else if (const char letter = EscapeLetter(c); letter != 0) {
      shown += '\\';
      shown += letter;
    } else if (byte < 0x20 || byte == 0x7F) {
      AddOctal(shown, byte);
    } else {
      shown += c;
    }
    ++at;
  }
  return shown;
}

std::string Shown(std::string_view text) {
  return ShownText(text, SystemPathRules().separators.find('\\') != std::string_view::npos);
}

std::string ShownLine(std::string_view about, std::string_view text) {
  std::string line(about);
  line += ": ";
  line += text;
  return Shown(line);
}

}  // namespace orvan
