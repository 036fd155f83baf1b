// The rules for the text of a path that every layer shares: where a name
// ends, and what its extension says.
#pragma once

#include <string>
#include <string_view>

namespace orvan {

// The path without the white space at its end, which the dialog's edit box
// lets in and no file name keeps.
std::string TrimTrailingWhiteSpace(std::string_view text);
bool HasBmpSuffix(std::string_view trimmed);
// True when `text` ends in `suffix`, ASCII letters in any case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

}  // namespace orvan
