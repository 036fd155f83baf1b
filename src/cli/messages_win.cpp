// The Windows build has no gettext (Debian ships no libintl for mingw-w64):
// it prints every text as written, as the C locale does elsewhere.
#include <string>

#include "cli/messages.h"

namespace orvan {

void UseMessageLanguage(MessageLanguage /*language*/, const std::string& /*locale_dir*/) {}

std::string Tr(std::string_view text) { return std::string(text); }

}  // namespace orvan
