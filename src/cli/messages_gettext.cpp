#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "cli/messages.h"

namespace orvan {
namespace {

constexpr const char* kDomain = "orvan";

}  // namespace

void UseMessageLanguage(MessageLanguage language, const std::string& locale_dir) {
  if (language == MessageLanguage::kSource) return;
  // Only the messages follow the locale: numbers keep their C form, so the
  // figures a script reads do not change with the user's language.
  const char* set = std::setlocale(LC_MESSAGES, "");
  // gettext translates nothing in the C locale; a locale that is named but not
  // installed still gets its catalog through the built-in UTF-8 one.
  if (set == nullptr || std::string_view(set) == "C" || std::string_view(set) == "POSIX") {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  // The language chosen from the environment, not gettext's own walk through
  // the locale names, decides the catalog (a German locale reads English).
  setenv("LANGUAGE", language == MessageLanguage::kJapanese ? "ja" : "en", 1);
  bindtextdomain(kDomain, locale_dir.c_str());
  // The texts are UTF-8 in the code and in the catalogs, and are printed so;
  // the system's own reasons (strerror) too, whatever the character set.
  bind_textdomain_codeset(kDomain, "UTF-8");
  bind_textdomain_codeset("libc", "UTF-8");
}

std::string Tr(std::string_view text) {
  // An empty id would give the catalog's header.
  if (text.empty()) return {};
  const std::string id(text);
  return dgettext(kDomain, id.c_str());
}

}  // namespace orvan
