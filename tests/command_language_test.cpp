// The command's messages in the user's language: the C locale prints exactly
// the texts as written, an English or other locale no Japanese at all, a
// Japanese one the results as written. Run through the real program, whose
// environment decides.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/messages.h"
#include "command_runner.h"
#include "format/status.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::MakeFlatBmp;
using testing::MakeFolder;
using testing::Printed;
using testing::Quoted;
using testing::ReadFile;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The program with only `environment` set (and the sanitizers' options).
Printed RunProgram(const TempDir& dir, const std::vector<std::string>& environment,
                   const std::vector<std::string>& args) {
  std::vector<std::string> words = {"env", "-i", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) words.push_back(std::string(name) + "=" + value);
  }
  words.insert(words.end(), environment.begin(), environment.end());
  words.emplace_back(ORVAN_BINARY);
  words.insert(words.end(), args.begin(), args.end());
  std::string command;
  for (const std::string& word : words) command.append(Quoted(word)).append(" ");
  command.append("</dev/null >").append(Quoted(dir.File("out.txt")));
  command.append(" 2>").append(Quoted(dir.File("err.txt")));
  const int raw = std::system(command.c_str());
  Printed printed;
  printed.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  printed.out = FileText(dir.File("out.txt"));
  printed.err = FileText(dir.File("err.txt"));
  return printed;
}

// Japanese characters: punctuation, kana, the usual kanji and the full-width forms.
bool HasJapanese(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0xE0 || byte >= 0xF0 || i + 2 >= text.size()) continue;
    const uint32_t code = ((byte & 0x0Fu) << 12) |
                          ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if ((code >= 0x3000 && code <= 0x30FF) || (code >= 0x4E00 && code <= 0x9FFF) ||
        (code >= 0xFF00 && code <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

// A folder with a file for every result the job gives but a lack of memory,
// and the lines the command has always printed for them, in order, when it
// takes the exact pictures alone.
struct Outcomes {
  TempDir dir;
  std::vector<std::string> files;  // "--strict" and the files
  std::string out;                 // what the command prints on standard output
  std::string err;                 // and on standard error
};

void MakeOutcomes(Outcomes& o) {
  const TempDir& dir = o.dir;
  WriteFile(dir.File("ok.bmp"), MakeFlatBmp(64, 64, {90, 120, 30}));
  WriteFile(dir.File("odd.bmp"), MakeFlatBmp(62, 64, {1, 2, 3}));
  ASSERT_EQ(::mkdir(dir.File("folder.bmp").c_str(), 0755), 0);
  WriteFile(dir.File("blocked.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  ASSERT_EQ(::mkdir(dir.File("blocked.s12").c_str(), 0755), 0);
  // The system's own status file says it is empty, then gives bytes.
  ASSERT_EQ(::symlink("/proc/self/stat", dir.File("grows.bmp").c_str()), 0);
  const struct {
    const char* name;
    const char* message;
  } kCases[] = {
      {"ok.bmp", kMsgFinished},        {"missing.bmp", kMsgFileNotFound},
      {"picture.png", kMsgSpecifyBmp}, {"odd.bmp", kMsgCannotConvert},
      {"folder.bmp", kMsgCannotOpen},  {"blocked.bmp", kMsgCannotCreate},
      {"grows.bmp", kMsgReadError},
  };
  o.files.push_back("--strict");
  for (const auto& c : kCases) {
    const std::string file = dir.File(c.name);
    o.files.push_back(file);
    std::string& stream = std::string(c.message) == kMsgFinished ? o.out : o.err;
    stream += file + ": " + c.message;
    // The folder in the way is named with the system's reason, as is a
    // picture that is a folder.
    if (std::string(c.message) == kMsgCannotCreate || std::string(c.message) == kMsgCannotOpen) {
      stream += std::string(": ") + std::strerror(EISDIR);
    }
    stream += "\n";
  }
}

TEST(CommandLanguage, TheLocaleNamesTheLanguage) {
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* language;
    MessageLanguage expected;
  } kCases[] = {
      {nullptr, nullptr, nullptr, nullptr, MessageLanguage::kSource},
      {"", "", "", "en", MessageLanguage::kSource},  // no locale: LANGUAGE is not read
      {nullptr, nullptr, "C", "en", MessageLanguage::kSource},
      {"POSIX", nullptr, "en_US.UTF-8", nullptr, MessageLanguage::kSource},
      {nullptr, nullptr, "C.UTF-8", "ja", MessageLanguage::kSource},
      {nullptr, nullptr, "en_US.UTF-8", nullptr, MessageLanguage::kEnglish},
      {nullptr, nullptr, "en", nullptr, MessageLanguage::kEnglish},
      {nullptr, nullptr, "de_DE.UTF-8", nullptr, MessageLanguage::kEnglish},
      {nullptr, nullptr, "ja_JP.UTF-8", nullptr, MessageLanguage::kJapanese},
      {nullptr, nullptr, "ja_JP.eucJP", nullptr, MessageLanguage::kJapanese},
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", nullptr, MessageLanguage::kJapanese},
      {"en_GB.UTF-8", "ja_JP.UTF-8", nullptr, nullptr, MessageLanguage::kEnglish},
      {nullptr, nullptr, "en_US.UTF-8", "ja:en", MessageLanguage::kJapanese},
      {nullptr, nullptr, "ja_JP.UTF-8", "fr:de:en_GB", MessageLanguage::kEnglish},
      {nullptr, nullptr, "fr_FR.UTF-8", "fr:jam", MessageLanguage::kEnglish},  // "jam" is no "ja"
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ChooseMessageLanguage(c.lc_all, c.lc_messages, c.lang, c.language), c.expected)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
        << (c.lang ? c.lang : "-") << " " << (c.language ? c.language : "-");
  }
}

// The C locale, in each of its names or none: what the command always printed.
TEST(CommandLanguage, TheCLocalePrintsTheTextsAsWritten) {
  Outcomes o;
  MakeOutcomes(o);
  for (const std::vector<std::string>& environment : {std::vector<std::string>{},
                                                      {"LANG=C"},
                                                      {"LC_ALL=POSIX", "LANG=ja_JP.UTF-8"},
                                                      {"LANG=C.UTF-8", "LANGUAGE=en"}}) {
    SCOPED_TRACE(environment.empty() ? "(none)" : environment[0]);
    const Printed printed = RunProgram(o.dir, environment, o.files);
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.out, o.out);
    EXPECT_EQ(printed.err, o.err);

    const std::string ok = o.dir.File("ok.bmp");
    // Pictures of other kinds: fitted, or refused with the decoder's reason.
    std::vector<std::string> any_picture(o.files.begin() + 1, o.files.end());
    WriteFile(o.dir.File("noise.jpg"), std::vector<uint8_t>(300, 0x5A));
    any_picture.push_back(o.dir.File("noise.jpg"));
    const std::vector<std::vector<std::string>> others = {any_picture,
                                                          {"--stats", "--preview", ok},
                                                          {"--help"},
                                                          {"preview", "--help"},
                                                          {"--screen", "11", ok},
                                                          {"preview", o.dir.File("ok.bmp")},
                                                          {"--version"},
                                                          {}};
    for (const std::vector<std::string>& args : others) {
      SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
      const Printed program = RunProgram(o.dir, environment, args);
      const Printed in_process = RunInProcess(args);
      EXPECT_EQ(program.status, in_process.status);
      EXPECT_EQ(program.out, in_process.out);
      EXPECT_EQ(program.err, in_process.err);
    }
  }
  const Printed stats =
      RunProgram(o.dir, {"LANG=C"}, {"--stats", "--preview", o.dir.File("ok.bmp")});
  EXPECT_EQ(stats.out.substr(0, stats.out.find('\n') + 1),
            o.dir.File("ok.bmp") + ": 終了しました\n");
  EXPECT_NE(stats.out.find(": preview " + o.dir.File("ok.s12.png") + "\n"), std::string::npos);
  EXPECT_NE(stats.out.find(": PSNR "), std::string::npos);
}

TEST(CommandLanguage, EnglishAndOtherLocalesPrintNoJapanese) {
  Outcomes o;
  MakeOutcomes(o);
  WriteFile(o.dir.File("twin.BMP"), MakeFlatBmp(64, 64, {5, 5, 5}));
  WriteFile(o.dir.File("twin.bmp"), MakeFlatBmp(64, 64, {5, 5, 5}));
  const std::string ok = o.dir.File("ok.bmp");
  // A folder where its preview goes: the preview's failure carries the
  // system's reason after the message.
  WriteFile(o.dir.File("no-preview.bmp"), MakeFlatBmp(64, 64, {7, 7, 7}));
  MakeFolder(o.dir.File("no-preview.s12.png"));
  std::vector<std::string> batch(o.files.begin() + 1, o.files.end());
  batch.push_back(o.dir.File("twin.bmp"));
  batch.push_back(o.dir.File("twin.BMP"));
  const std::vector<std::vector<std::string>> runs = {
      batch,
      {"-v", "--stats", "--preview", ok},
      {"--preview", o.dir.File("no-preview.bmp")},
      {"--json", "--stats", ok, o.dir.File("missing.bmp")},
      {"-n", ok},
      {"--help"},
      {"preview", "--help"},
      {"preview", o.dir.File("odd.bmp")},
      {"--screen", "11", ok},
      {},
      {"-o", "-", ok, ok},
      {"--files-from", o.dir.File("no-list.txt")},
      {ok + " "},
      {"-x.bmp"},
      {"--threads", "0", ok},
      {"-o", ok + "/out", ok},  // a folder that cannot be made
  };
  // en_US may not be installed: the catalog is read all the same.
  for (const char* locale : {"LANG=en_US.UTF-8", "LC_ALL=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8"}) {
    for (const std::vector<std::string>& args : runs) {
      SCOPED_TRACE(std::string(locale) + " " + (args.empty() ? "(no arguments)" : args[0]));
      const Printed printed = RunProgram(o.dir, {locale}, args);
      EXPECT_FALSE(HasJapanese(printed.out)) << printed.out;
      EXPECT_FALSE(HasJapanese(printed.err)) << printed.err;
      EXPECT_NE(printed.out + printed.err, "");
    }
  }
  const Printed printed = RunProgram(o.dir, {"LANG=en_US.UTF-8"}, o.files);
  EXPECT_EQ(printed.out, ok + ": done\n");
  // A picture smaller than the screen is placed in its middle, noise refused.
  WriteFile(o.dir.File("small.bmp"), MakeFlatBmp(60, 60, {9, 9, 9}));
  WriteFile(o.dir.File("noise.jpg"), std::vector<uint8_t>(300, 0x5A));
  const Printed fitted =
      RunProgram(o.dir, {"LANG=en_US.UTF-8"}, {o.dir.File("small.bmp"), o.dir.File("noise.jpg")});
  EXPECT_EQ(fitted.out.rfind(o.dir.File("small.bmp") + ": done\n", 0), 0u) << fitted.out;
  EXPECT_EQ(fitted.err.rfind(o.dir.File("noise.jpg") + ": not a picture", 0), 0u) << fitted.err;
  EXPECT_FALSE(HasJapanese(fitted.out + fitted.err)) << fitted.out << fitted.err;
  EXPECT_NE(printed.err.find(o.dir.File("missing.bmp") + ": file not found\n"), std::string::npos);
}

TEST(CommandLanguage, AJapaneseLocalePrintsTheResultsAsWritten) {
  Outcomes o;
  MakeOutcomes(o);
  for (const char* locale : {"LANG=ja_JP.UTF-8", "LC_ALL=ja_JP.UTF-8"}) {
    SCOPED_TRACE(locale);
    const Printed printed = RunProgram(o.dir, {locale}, o.files);
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.out, o.out);
    // The system's reason after a failed open or create may be in Japanese
    // too, and in UTF-8 whatever the locale's character set.
    const std::string reason = std::string(": ") + std::strerror(EISDIR);
    std::string err = printed.err;
    for (const char* message : {kMsgCannotOpen, kMsgCannotCreate}) {
      const size_t at = err.find(std::string(message) + ": ");
      ASSERT_NE(at, std::string::npos) << err;
      const size_t from = at + std::strlen(message);
      const size_t end = err.find('\n', from);
      EXPECT_EQ(err.substr(from, end - from).find('?'), std::string::npos) << err;
      err.replace(from, end - from, reason);
    }
    EXPECT_EQ(err, o.err);
  }
  // The command's own lines read Japanese there too.
  WriteFile(o.dir.File("ok.BMP"), MakeFlatBmp(64, 64, {5, 5, 5}));
  const Printed twins = RunProgram(o.dir, {"LANG=ja_JP.UTF-8"},
                                   {"--strict", o.dir.File("ok.bmp"), o.dir.File("ok.BMP")});
  EXPECT_TRUE(HasJapanese(twins.err)) << twins.err;
  // And so does the folder of -o that cannot be made.
  const std::string ok = o.dir.File("ok.bmp");
  const Printed no_folder = RunProgram(o.dir, {"LANG=ja_JP.UTF-8"}, {"-o", ok + "/out", ok});
  EXPECT_EQ(no_folder.err, ok + ": フォルダ " + ok + "/out を作成できませんでした: " + ok +
                               ": a file is in the way\n");
}

// Every text the job can give has its English translation, the lack of
// memory too, which no test can bring about in the program.
TEST(CommandLanguage, EveryResultHasAnEnglishText) {
  UseMessageLanguage(MessageLanguage::kEnglish, FindLocaleDirectory(ORVAN_BINARY));
  for (const char* message : {kMsgSpecifyBmp, kMsgFileNotFound, kMsgCannotOpen, kMsgNoMemory,
                              kMsgReadError, kMsgCannotConvert, kMsgCannotCreate, kMsgFinished}) {
    const std::string english = Tr(message);
    EXPECT_FALSE(HasJapanese(english)) << message << " -> " << english;
    EXPECT_FALSE(english.empty()) << message;
  }
  EXPECT_EQ(TrFormat("%s files, %s files/s, %s left", {"1/2", "3.0", "0:01"}),
            "1/2 files, 3.0 files/s, 0:01 left");
  // Back to the source texts for whatever runs after this in the process.
  std::setlocale(LC_MESSAGES, "C");
  EXPECT_EQ(Tr(kMsgFinished), kMsgFinished);
}

}  // namespace
}  // namespace orvan
