#include "cli/messages.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvan {
namespace {

constexpr const char* kDomain = "orvan";

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

bool IsLanguage(std::string_view entry, std::string_view code) {
  return entry.substr(0, code.size()) == code &&
         (entry.size() == code.size() || entry[code.size()] == '_' ||
          entry[code.size()] == '.' || entry[code.size()] == '@');
}

// The catalog a gettext lookup would take for this entry, when we have one.
bool CatalogOf(std::string_view entry, MessageLanguage* language) {
  if (IsLanguage(entry, "ja")) {
    *language = MessageLanguage::kJapanese;
    return true;
  }
  if (IsLanguage(entry, "en")) {
    *language = MessageLanguage::kEnglish;
    return true;
  }
  return false;
}

}  // namespace

MessageLanguage ChooseMessageLanguage(const char* lc_all, const char* lc_messages,
                                      const char* lang, const char* language) {
  const char* locale = IsSet(lc_all) ? lc_all : IsSet(lc_messages) ? lc_messages : lang;
  if (!IsSet(locale)) return MessageLanguage::kSource;
  const std::string_view name(locale);
  // As gettext does, the C locale ignores LANGUAGE: scripts that set it get
  // exactly the texts they always got. Its UTF-8 form (the usual setting of
  // containers and build machines) is the C locale too.
  if (IsLanguage(name, "C") || IsLanguage(name, "POSIX")) return MessageLanguage::kSource;
  const std::string_view list = IsSet(language) ? std::string_view(language) : name;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    MessageLanguage found{};
    if (CatalogOf(list.substr(start, end - start), &found)) return found;
    start = end + 1;
  }
  // No catalog of ours for any language asked for: English is read by more
  // people than the Japanese source texts.
  return MessageLanguage::kEnglish;
}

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
  // The choice made above, not gettext's own walk through the locale names,
  // decides the catalog (a German locale reads the English one).
  setenv("LANGUAGE", language == MessageLanguage::kJapanese ? "ja" : "en", 1);
  bindtextdomain(kDomain, locale_dir.c_str());
  // The texts are UTF-8 in the code and in the catalogs, and are printed so.
  bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string FindLocaleDirectory(const std::string& program_path) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(program_path).parent_path();
  std::error_code error;
  for (const fs::path& candidate : {dir / "locale", dir / ".." / "share" / "locale"}) {
    if (fs::exists(candidate / "en" / "LC_MESSAGES" / "orvan.mo", error)) {
      return candidate.lexically_normal().string();
    }
  }
  return ORVAN_LOCALEDIR;
}

std::string Tr(std::string_view text) {
  // An empty id would give the catalog's header.
  if (text.empty()) return {};
  const std::string id(text);
  return dgettext(kDomain, id.c_str());
}

std::string TrFormat(std::string_view format, std::initializer_list<std::string_view> values) {
  const std::string translated = Tr(format);
  std::string result;
  auto value = values.begin();
  for (size_t i = 0; i < translated.size(); ++i) {
    if (translated[i] == '%' && i + 1 < translated.size() && translated[i + 1] == 's' &&
        value != values.end()) {
      result += *value++;
      ++i;
    } else {
      result += translated[i];
    }
  }
  return result;
}

}  // namespace orvan
