// The command's messages in the user's language, through gettext. The
// system's Japanese texts and the command's English ones are the message
// ids; a catalog per language translates them. With no catalog chosen (the
// C locale, or a Japanese one) every text is printed as it stands in the code.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvan {

enum class MessageLanguage {
  kSource,    // the texts as written: Japanese results, English help
  kEnglish,   // the English catalog
  kJapanese,  // the Japanese catalog: the results as written, the rest Japanese
};

// The language of the environment's locale variables (each may be null): the
// first set of LC_ALL, LC_MESSAGES and LANG names the locale; C, POSIX (also
// C.UTF-8) or none keeps the source texts. Otherwise the LANGUAGE list (or the locale
// itself) is read in order: the first Japanese or English entry wins, and a
// locale with neither reads English.
MessageLanguage ChooseMessageLanguage(const char* lc_all, const char* lc_messages, const char* lang,
                                      const char* language);

// Makes Tr() answer in `language`, from the catalogs under `locale_dir`
// (DIR/LANG/LC_MESSAGES/orvan.mo). Sets the process's message locale.
void UseMessageLanguage(MessageLanguage language, const std::string& locale_dir);

// The folder of the catalogs for the program at `program_path` (an absolute
// path): "locale" beside it (the build tree), else "../share/locale" from it
// (an installed tree, wherever its prefix), else the folder it was built for.
std::string FindLocaleDirectory(const std::string& program_path);

// The translation of `text`, or `text` itself when there is none.
std::string Tr(std::string_view text);

// The same for a format with %s placeholders, filled in order after the
// translation (a translation may not reorder them).
std::string TrFormat(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace orvan
