#include "format/path_text.h"

namespace orvan {
namespace {

bool IsTrailingWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Paths are UTF-8: no byte of a multi-byte character is an ASCII white
// space, so trimming byte by byte never cuts a character (nor removes the
// full-width space).
std::string TrimTrailingWhiteSpace(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && IsTrailingWhiteSpace(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (AsciiLower(tail[i]) != AsciiLower(suffix[i])) return false;
  }
  return true;
}

bool HasBmpSuffix(std::string_view trimmed) { return EndsWithIgnoringCase(trimmed, ".bmp"); }

}  // namespace orvan
