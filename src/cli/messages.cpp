#include "cli/messages.h"

#include <filesystem>
#include <string>

namespace orvan {
namespace {

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

bool IsLanguage(std::string_view entry, std::string_view code) {
  return entry.substr(0, code.size()) == code &&
         (entry.size() == code.size() || entry[code.size()] == '_' || entry[code.size()] == '.' ||
          entry[code.size()] == '@');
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

MessageLanguage ChooseMessageLanguage(const char* lc_all, const char* lc_messages, const char* lang,
                                      const char* language) {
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
