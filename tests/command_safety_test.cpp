// The command against inputs that try to hurt it or its user: outputs that
// are inputs, one image under two spellings, names that hold control
// characters, lists of any kind, and signals while it waits for its input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/file_list.h"
#include "cli/shown_text.h"
#include "command_runner.h"
#include "conversion/job.h"
#include "job_runner.h"
#include "output/screen_file.h"
#include "preview/preview_image.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::ConvertFileText;
using testing::MakeBmp;
using testing::Printed;
using testing::ReadFile;
using testing::Request;
using testing::Rgb;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

std::vector<uint8_t> Picture(int w, int h, int seed) {
  return MakeBmp(w, h, [seed](int y, int x) {
    return Rgb{static_cast<uint8_t>(x * 7 + seed), static_cast<uint8_t>(y * 3 + x),
               static_cast<uint8_t>((x ^ y) * 5 + seed)};
  });
}

// A PNG of 80 x 50 dots, which no BMP reading takes for a BMP.
std::vector<uint8_t> Png(const TempDir& dir, int seed) {
  RgbPicture picture{80, 50, {}};
  for (int i = 0; i < 80 * 50 * 3; ++i) picture.rgb.push_back(static_cast<uint8_t>(i * seed));
  const std::string path = dir.File("made.png");
  EXPECT_EQ(MessageOf(WritePng(picture, path)), "");
  std::vector<uint8_t> bytes = ReadFile(path);
  std::filesystem::remove(path);
  return bytes;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The image the job writes for these picture bytes, with the defaults.
std::vector<uint8_t> ImageOf(const TempDir& dir, const std::vector<uint8_t>& picture,
                             const std::string& extension) {
  const std::string copy = dir.File("job-copy" + extension);
  WriteFile(copy, picture);
  auto workspace = std::make_unique<Workspace>();
  EXPECT_EQ(ConvertFileText(*workspace, copy,
                            Request(MakeConversionOptions(true, true, true), EncoderSettings{},
                                    PictureSettings{}),
                            nullptr),
            kMsgFinished);
  const std::string image = dir.File("job-copy.s12");
  std::vector<uint8_t> bytes = ReadFile(image);
  std::filesystem::remove(copy);
  std::filesystem::remove(image);
  return bytes;
}

// Runs in `folder` as the current one, for names given relative to it.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  ~InFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

TEST(CommandSafety, NoOutputReplacesOneOfTheInputs) {
  TempDir dir;
  const std::vector<uint8_t> png = Png(dir, 3);
  const std::vector<uint8_t> screen(16391, 0xFE);  // a screen image's length, with the mark
  struct Case {
    const char* what;
    std::vector<std::string> files;       // written with `content` before the run
    std::vector<std::string> hard_links;  // NAME=TARGET, made before the run
    std::vector<std::string> words;       // the command, with {} for the folder
    std::vector<std::string> refused;     // the inputs whose output is an input
  };
  const Case cases[] = {
      {"a picture under the image's name", {"pic.s12"}, {}, {"{}/pic.s12"}, {"{}/pic.s12"}},
      {"a picture given as the image of another",
       {"b.bmp", "b.s12"},
       {},
       {"{}/b.bmp", "{}/b.s12"},
       {"{}/b.bmp", "{}/b.s12"}},
      {"the image a hard link to the picture",
       {"h.png"},
       {"h.s12=h.png"},
       {"{}/h.png"},
       {"{}/h.png"}},
      {"the preview one of the pictures",
       {"p.png", "p.s12.png"},
       {},
       {"--preview", "{}/p.png", "{}/p.s12.png"},
       {"{}/p.png"}},
      {"a PNG named as its own screen image",
       {"self.s12"},
       {},
       {"preview", "-o", "{}/self.s12", "{}/self.s12"},
       {"{}/self.s12"}},
      {"the PNG of one screen image another given",
       {"q.s12", "q.s12.png"},
       {},
       {"preview", "{}/q.s12", "{}/q.s12.png"},
       {"{}/q.s12"}},
  };
  const auto in_dir = [&](const std::string& word) {
    const size_t at = word.find("{}");
    return at == std::string::npos ? word : word.substr(0, at) + dir.path() + word.substr(at + 2);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    const bool preview = c.words[0] == "preview";
    for (const std::string& name : c.files) {
      WriteFile(dir.File(name), name.ends_with(".s12") && preview ? screen : png);
    }
    for (const std::string& link : c.hard_links) {
      const size_t eq = link.find('=');
      ASSERT_EQ(::link(dir.File(link.substr(eq + 1)).c_str(), dir.File(link.substr(0, eq)).c_str()),
                0);
    }
    std::vector<std::string> words;
    for (const std::string& word : c.words) words.push_back(in_dir(word));
    const Printed printed = RunInProcess(words);
    EXPECT_EQ(printed.status, 1) << printed.out << printed.err;
    for (const std::string& name : c.files) {
      EXPECT_EQ(ReadFile(dir.File(name)), name.ends_with(".s12") && preview ? screen : png) << name;
    }
    for (const std::string& refused : c.refused) {
      EXPECT_NE(printed.err.find(in_dir(refused) + ": not "), std::string::npos) << printed.err;
    }
  }
  // For scripts: its own outcome, naming the input it would replace.
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directory(dir.path());
  WriteFile(dir.File("pic.s12"), png);
  const Printed json = RunInProcess({"--json", dir.File("pic.s12")});
  const nlohmann::json record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record.at("outcome"), "image-is-input");
  EXPECT_EQ(record.at("output"), dir.File("pic.s12"));
  EXPECT_EQ(record.at("ok"), false);
  EXPECT_EQ(ReadFile(dir.File("pic.s12")), png);
}

// The second picture for one image is refused however the names are spelt,
// and also when its image does not exist yet.
TEST(CommandSafety, OneImageUnderTwoSpellingsIsCaught) {
  TempDir dir;
  testing::MakeFolder(dir.File("sub"));
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.File("link").c_str()), 0);
  const std::vector<uint8_t> bmp = Picture(64, 64, 1);
  const std::vector<uint8_t> png = Png(dir, 5);
  WriteFile(dir.File("a.bmp"), bmp);
  WriteFile(dir.File("a.png"), png);
  const std::vector<uint8_t> expected = ImageOf(dir, bmp, ".bmp");
  const InFolder here(dir.path());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.bmp", "./a.png"},      {"a.bmp", dir.File("a.png")}, {dir.File("a.bmp"), "a.png"},
      {"a.bmp", "sub/../a.png"}, {"a.bmp", "link/a.png"},      {"./a.bmp", ".//a.png"},
  };
  for (const auto& [first, second] : cases) {
    SCOPED_TRACE(std::string(first).append(" ").append(second));
    std::filesystem::remove(dir.File("a.s12"));
    const Printed printed = RunInProcess({"--threads", "2", first, second});
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.out, first + ": " + kMsgFinished + "\n");
    std::string refusal = second + ": not converted: ";
    refusal += first;
    refusal += " writes the same image ";
    EXPECT_EQ(printed.err.rfind(refusal, 0), 0u) << printed.err;
    EXPECT_EQ(ReadFile(dir.File("a.s12")), expected);
  }
}

// An earlier picture that wrote nothing leaves the image to the next one.
TEST(CommandSafety, AFailedPictureLeavesTheImageToTheNext) {
  TempDir dir;
  const std::vector<uint8_t> good = Picture(64, 64, 2);
  WriteFile(dir.File("t.bmp"), {'B', 'M', 1, 2, 3});
  WriteFile(dir.File("t.BMP"), good);
  WriteFile(dir.File("t.png"), Png(dir, 7));
  const std::vector<uint8_t> expected = ImageOf(dir, good, ".bmp");
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    std::filesystem::remove(dir.File("t.s12"));
    const Printed printed = RunInProcess(
        {"--threads", threads, dir.File("t.bmp"), dir.File("t.BMP"), dir.File("t.png")});
    EXPECT_EQ(printed.status, 1);
    EXPECT_EQ(printed.out, dir.File("t.BMP") + ": " + kMsgFinished + "\n");
    EXPECT_NE(printed.err.find(dir.File("t.bmp") + ": " + kMsgCannotConvert + "\n"),
              std::string::npos);
    EXPECT_NE(printed.err.find(dir.File("t.png") + ": not converted: " + dir.File("t.BMP") +
                               " writes the same image " + dir.File("t.s12") + "\n"),
              std::string::npos)
        << printed.err;
    EXPECT_EQ(ReadFile(dir.File("t.s12")), expected);
  }
  // Nothing written by either: each is tried and says why on its own.
  const Printed none = RunInProcess({dir.File("gone.bmp"), dir.File("gone.png")});
  EXPECT_EQ(none.err, dir.File("gone.bmp") + ": " + kMsgFileNotFound + "\n" + dir.File("gone.png") +
                          ": " + kMsgFileNotFound + "\n");
}

TEST(CommandSafety, ShownTextEscapesAsListingsDo) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name.bmp", "plain name.bmp"},
      {"写真 ＡＢ.bmp", "写真 ＡＢ.bmp"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\a\b\f\v", "\\a\\b\\f\\v"},
      {"esc\x1b[2J", "esc\\033[2J"},
      {"del\x7f", "del\\177"},
      {"back\\slash", "back\\\\slash"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\302\\23331m"},
      {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
      {"latin1 \xe9t\xe9", "latin1 \\351t\\351"},
      {"cut \xe5\x86", "cut \\345\\206"},
      {"overlong \xc0\xaf", "overlong \\300\\257"},
      {"surrogate \xed\xa0\x80", "surrogate \\355\\240\\200"},
      {"emoji \xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80"},
      {"x\0y"s, "x\\000y"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.text), c.shown) << c.shown;
  EXPECT_EQ(ShownText("C:\\pics\\a\n.bmp", true), "C:\\pics\\a\\n.bmp");
}

// A name can forge a line of the report or send the terminal a command: in
// the text lines it is shown escaped; --json has its own escapes.
TEST(CommandSafety, NamesAreShownEscapedInTheReport) {
  TempDir dir;
  const std::string forged = dir.File("x.bmp: " + std::string(kMsgFinished) + "\ny.bmp");
  const std::string shown_forged = dir.File("x.bmp: " + std::string(kMsgFinished) + "\\ny.bmp");
  const std::string coloured = dir.File("e\x1b[31mred.bmp");
  WriteFile(coloured, Picture(64, 64, 4));
  const Printed printed = RunInProcess({forged, coloured});
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.err, shown_forged + ": " + kMsgFileNotFound + "\n");
  EXPECT_EQ(printed.out, dir.File("e\\033[31mred.bmp") + ": " + kMsgFinished + "\n");
  EXPECT_TRUE(testing::FileExists(dir.File("e\x1b[31mred.s12")));

  const Printed json = RunInProcess({"--json", forged});
  EXPECT_EQ(nlohmann::json::parse(json.out).at("input"), forged);

  // Every kind of line: -v, the preview, a refused name, a usage error.
  const Printed verbose = RunInProcess({"-v", "--preview", coloured});
  EXPECT_EQ(verbose.out.find('\x1b'), std::string::npos) << verbose.out;
  EXPECT_NE(verbose.out.find(dir.File("e\\033[31mred.s12.png")), std::string::npos) << verbose.out;
  const Printed refused = RunInProcess({dir.File("sp.bmp\r")});
  EXPECT_EQ(refused.err, dir.File("sp.bmp\\r") +
                             ": refused: the name ends in white space (a name given here is never "
                             "trimmed)\n");
  const Printed list = RunInProcess({"--files-from", dir.File("no\x1b list")});
  EXPECT_EQ(list.err.find('\x1b'), std::string::npos) << list.err;
  EXPECT_NE(list.err.find(dir.File("no\\033 list")), std::string::npos) << list.err;
  const Printed shown = RunInProcess({"preview", dir.File("e\x1b[31mred.s12")});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out,
            dir.File("e\\033[31mred.s12") + ": " + dir.File("e\\033[31mred.s12.png") + "\n");
}

TEST(CommandSafety, ListsWithWindowsLineEndsAreRead) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool null_separated;
    std::vector<std::string> names;
  } cases[] = {
      {"a.bmp\r\nb c.bmp\r\n"s, false, {"a.bmp", "b c.bmp"}},
      {"a.bmp\r\n\r\nlast.bmp\r"s, false, {"a.bmp", "last.bmp"}},
      {"mixed.bmp\nends.bmp\r\n"s, false, {"mixed.bmp", "ends.bmp"}},
      {"kept.bmp\r\0"s, true, {"kept.bmp\r"}},
  };
  for (const auto& c : cases) {
    std::istringstream list(c.text);
    EXPECT_EQ(ReadFileList(list, c.null_separated), c.names) << ShownText(c.text);
  }
  TempDir dir;
  WriteFile(dir.File("a.bmp"), Picture(64, 64, 5));
  WriteFile(dir.File("b.bmp"), Picture(64, 64, 6));
  const std::string text = dir.File("a.bmp") + "\r\n" + dir.File("b.bmp") + "\r\n";
  WriteFile(dir.File("list.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  const Printed printed = RunInProcess({"--files-from", dir.File("list.txt")});
  EXPECT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, dir.File("a.bmp") + ": " + kMsgFinished + "\n" + dir.File("b.bmp") + ": " +
                             kMsgFinished + "\n");
}

TEST(CommandSafety, ListsThatCannotBeReadAndEmptyLists) {
  TempDir dir;
  const Printed folder = RunInProcess({"--files-from", dir.path()});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err.substr(0, folder.err.find('\n')),
            "orvan: " + dir.path() + ": " + std::strerror(EISDIR));
  WriteFile(dir.File("empty.txt"), {});
  // find that matches nothing: nothing to do, and no failure.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--files-from", dir.File("empty.txt")},
        std::vector<std::string>{"--files-from", "/dev/null"},
        std::vector<std::string>{"--files-from", "-", "-0"}}) {
    const Printed printed = RunInProcess(words, "");
    EXPECT_EQ(printed.status, 0) << words[1] << printed.err;
    EXPECT_EQ(printed.out + printed.err, "");
  }
}

// A name in a list is no longer than a path can be: a list that is no list
// (a device that never ends, a binary file) is refused once a name runs past
// it, not read whole into memory first. The longest path is still a name.
TEST(CommandSafety, ListNamesAreNoLongerThanAPath) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), Picture(64, 64, 8));
  for (const size_t length : {size_t{4095}, size_t{4096}, size_t{300000}}) {
    const std::string text = dir.File("a.bmp") + "\n" + std::string(length, 'x') + "\n";
    WriteFile(dir.File("list.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    const Printed printed = RunInProcess({"--files-from", dir.File("list.txt")});
    if (length <= 4095) {
      EXPECT_EQ(printed.status, 1) << printed.err;
      EXPECT_NE(printed.out.find(dir.File("a.bmp") + ": " + kMsgFinished), std::string::npos);
    } else {
      EXPECT_EQ(printed.status, 2) << length;
      EXPECT_EQ(printed.err.substr(0, printed.err.find('\n')),
                "orvan: " + dir.File("list.txt") + ": " + std::strerror(ENAMETOOLONG));
      EXPECT_EQ(printed.out, "");
    }
  }
}

// A file longer than any picture's is refused unread, saying that it is too
// large and what the limit is: in the text report, in JSON, and in both
// languages' catalogs alike. Sparse, so that it takes no room on the disk.
TEST(CommandSafety, AFileTooLargeForAPictureSaysSoAndGivesTheLimit) {
  TempDir dir;
  const std::string big = dir.File("big.png");
  { std::ofstream(big) << ""; }
  std::filesystem::resize_file(big, 300u << 20);
  const Printed text = RunInProcess({big});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, big + ": " + kMsgCannotConvert + "\n" + big +
                          ": too large: 314572800 bytes, more than the 268435456 bytes (256 MiB) a "
                          "picture's file may have\n");
  const Printed json = RunInProcess({"--json", big});
  const nlohmann::json record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record["outcome"], "not-a-picture");
  EXPECT_EQ(record["why"],
            "too large: 314572800 bytes, more than the 268435456 bytes (256 MiB) a "
            "picture's file may have");
  // --strict keeps its own messages: the file is no picture it takes, and no more is said.
  std::filesystem::rename(big, dir.File("big.bmp"));
  const Printed strict = RunInProcess({"--strict", dir.File("big.bmp")});
  EXPECT_EQ(strict.err, dir.File("big.bmp") + ": " + kMsgCannotConvert + "\n");
}

TEST(CommandSafety, PreviewToStandardOutput) {
  TempDir dir;
  WriteFile(dir.File("x.bmp"), Picture(64, 64, 8));
  ASSERT_EQ(RunInProcess({dir.File("x.bmp")}).status, 0);
  ASSERT_EQ(RunInProcess({"preview", "--scale", "2", dir.File("x.s12")}).status, 0);
  const std::vector<uint8_t> png = ReadFile(dir.File("x.s12.png"));
  const InFolder here(dir.path());
  for (const char* option : {"-o", "--output"}) {
    const Printed printed = RunInProcess({"preview", "--scale", "2", option, "-", "x.s12"});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, Text(png));
    EXPECT_EQ(printed.err, "x.s12: -\n");
    EXPECT_FALSE(testing::FileExists(dir.File("-")));
  }
}

TEST(CommandSafety, EmptyAndMismatchedOptionsAreUsageErrors) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), Picture(64, 64, 9));
  const struct {
    std::vector<std::string> words;
    std::string first_line;
  } cases[] = {
      {{"-o", "", dir.File("a.bmp")},
       "orvan: --output-dir: a folder, or - for standard output (leave -o out for beside each "
       "picture)"},
      {{"--output-dir=", dir.File("a.bmp")},
       "orvan: --output-dir: a folder, or - for standard output (leave -o out for beside each "
       "picture)"},
      {{"preview", "-o", "", dir.File("a.s12")},
       "orvan: --output: a PNG file, or - for standard output (leave -o out for FILE.png)"},
      {{"--weights", "3,4,2", dir.File("a.bmp")},
       "orvan: --weights: used by --quality best alone; give --quality best with it"},
      {{"--quality", "standard", "--dither", "0", dir.File("a.bmp")},
       "orvan: --dither: used by --quality best alone; give --quality best with it"},
      {{"-0", dir.File("a.bmp")},
       "orvan: -0: separates the names of --files-from; give a list with it"},
  };
  for (const auto& c : cases) {
    const Printed printed = RunInProcess(c.words);
    EXPECT_EQ(printed.status, 2) << c.first_line;
    EXPECT_EQ(printed.err.substr(0, printed.err.find('\n')), c.first_line);
    EXPECT_NE(printed.err.find("usage: orvan"), std::string::npos);
    EXPECT_FALSE(testing::FileExists(dir.File("a.s12"))) << c.first_line;
  }
}

// The help, the completions and the manual page tell every option there is.
TEST(CommandSafety, HelpAndCompletionsTellEveryOption) {
  const Printed help = RunInProcess({"--help"});
  const Printed preview_help = RunInProcess({"preview", "--help"});
  for (const Printed* printed : {&help, &preview_help}) {
    EXPECT_EQ(printed->out.find("TEXT ..."), std::string::npos) << printed->out;
    EXPECT_EQ(printed->out.find("Needs:"), std::string::npos) << printed->out;
  }
  const auto long_options = [](const std::string& text) {
    std::set<std::string> options;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      for (size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < line.size() &&
               (std::isalnum(static_cast<unsigned char>(line[end])) != 0 || line[end] == '-')) {
          ++end;
        }
        if (end > at + 2 && (at == 0 || line[at - 1] == ' ' || line[at - 1] == ',')) {
          options.insert(line.substr(at, end - at));
        }
      }
    }
    return options;
  };
  // The words bash offers after `words`, read without the bash-completion
  // package: a shell of its own with nothing loaded but the completion.
  TempDir dir;
  const auto offered = [&](const std::string& words) {
    const std::string script = "source '" ORVAN_SOURCE_DIR
                               "/doc/completion/orvan.bash'\n"
                               "COMP_WORDS=(" +
                               words +
                               ")\n"
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                               "_orvan || echo failed\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    WriteFile(dir.File("complete.sh"), std::vector<uint8_t>(script.begin(), script.end()));
    const std::string command =
        "cd '" + dir.path() + "' && bash --norc --noprofile complete.sh 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; pipe != nullptr && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    if (pipe != nullptr) ::pclose(pipe);
    std::set<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) lines.insert(line);
    return lines;
  };
  const std::set<std::string> convert_words = offered("orvan -");
  const std::set<std::string> preview_words = offered("orvan preview -");
  const std::string zsh = Text(ReadFile(ORVAN_SOURCE_DIR "/doc/completion/_orvan"));
  for (const std::string& option : long_options(help.out)) {
    EXPECT_TRUE(convert_words.count(option) == 1) << "bash: " << option;
    // As zsh's completion names an option: --name[...], --name=[...], {-n,--name}[...] or
    // {-n,--name=}[...].
    const bool in_zsh = zsh.find(option + "[") != std::string::npos ||
                        zsh.find(option + "=") != std::string::npos ||
                        zsh.find(option + "}") != std::string::npos;
    EXPECT_TRUE(in_zsh) << "zsh: " << option;
  }
  for (const std::string& option : long_options(preview_help.out)) {
    EXPECT_TRUE(preview_words.count(option) == 1) << "bash preview: " << option;
  }
  EXPECT_EQ(offered("orvan --quality ''"), (std::set<std::string>{"best", "standard"}));
  EXPECT_EQ(offered("orvan --lines ''"), (std::set<std::string>{"212", "192", "424", "384"}));
  WriteFile(dir.File("pic.png"), {1});
  WriteFile(dir.File("pic.s12"), {1});
  EXPECT_EQ(offered("orvan preview pi"), (std::set<std::string>{"pic.s12"}));
  EXPECT_TRUE(offered("orvan pi").count("pic.png") == 1);

  // The usage lines name every option of the help, by one of its forms.
  const std::string usage = RunInProcess({"--no-such-option"}).err;
  const auto named_in_usage = [&](const std::string& help_text, const std::string& lines) {
    std::istringstream stream(help_text);
    for (std::string line; std::getline(stream, line);) {
      if (line.rfind("  -", 0) != 0) continue;
      const std::string forms = line.substr(2, line.find(' ', 2) - 2);
      if (forms == "-h,--help" || forms == "--version") continue;
      bool named = false;
      std::istringstream each(forms);
      for (std::string form; std::getline(each, form, ',');) {
        for (const char after : {' ', ']', '|'})
          named |= lines.find(form + after) != std::string::npos;
      }
      EXPECT_TRUE(named) << "usage: " << forms;
    }
  };
  named_in_usage(help.out, usage.substr(0, usage.find("orvan preview")));
  named_in_usage(preview_help.out, usage.substr(usage.find("orvan preview")));

  // The manual's exit statuses: every one the program gives.
  const std::string manual = Text(ReadFile(ORVAN_SOURCE_DIR "/doc/orvan.h2m"));
  const std::string statuses = manual.substr(manual.find("[EXIT STATUS]"));
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 130\n", ".B 143\n"}) {
    EXPECT_NE(statuses.substr(0, statuses.find("\n[", 1)).find(status), std::string::npos)
        << status;
  }
}

// The exit status within `seconds`, or -1 (and the process killed) when it
// has not ended by then, or ended by a signal.
int ExitWithin(pid_t pid, double seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int raw = 0;
  while (std::chrono::steady_clock::now() < give_up) {
    if (::waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &raw, 0);
  return -1;
}

// A list or a picture that never ends (a FIFO whose writer keeps it open):
// the first signal stops the command while it waits for it.
TEST(CommandSafety, TheFirstSignalStopsTheWaitForInput) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing (read and write, so that opening never waits), and
  // nothing ever written.
  const int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  WriteFile(dir.File("a.bmp"), Picture(64, 64, 10));
  const std::vector<std::vector<std::string>> waits = {
      {"--files-from", fifo},
      {"--files-from", "-"},
      {"--files-from", "-", "-0"},
      {"-o", "-", "-"},
  };
  for (const std::vector<std::string>& words : waits) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(words.back() + " " + std::to_string(signal_number));
      const pid_t pid = testing::StartProgram(ORVAN_BINARY, words, fifo, "/dev/null", "/dev/null");
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_EQ(::kill(pid, signal_number), 0);
      EXPECT_EQ(ExitWithin(pid, 2.0), 128 + signal_number);
    }
  }
  ::close(writer);
  // A list that comes late, through a pipe or a FIFO whose writer opens it
  // after the command did, is waited for and read whole.
  const std::string command = "cd '" + dir.path() +
                              "' && printf 'a.bmp\\n' | '" ORVAN_BINARY
                              "' --files-from - >/dev/null && { (sleep 0.3; printf 'a.bmp\\n' "
                              ">fifo) & '" ORVAN_BINARY
                              "' --files-from fifo >out.txt; echo $? >status.txt; wait; }";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Text(ReadFile(dir.File("status.txt"))), "0\n");
  EXPECT_EQ(Text(ReadFile(dir.File("out.txt"))), std::string("a.bmp: ") + kMsgFinished + "\n");
}

// An image that standard output cannot take, from a file or from standard
// input: the system's failure about "-", told on standard error with its own
// words, and the command fails.
TEST(CommandSafety, AFullStandardOutputIsTheSystemsFailureAboutIt) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), Picture(64, 64, 10));
  const std::string full = "-: " + std::string(std::strerror(ENOSPC)) + "\n";
  const struct {
    std::vector<std::string> words;
    std::string in;
    std::string said;
  } cases[] = {
      {{"-o", "-", dir.File("a.bmp")}, "/dev/null", dir.File("a.bmp") + ": " + full},
      {{"-o", "-", "-"}, dir.File("a.bmp"), full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    const pid_t pid =
        testing::StartProgram(ORVAN_BINARY, c.words, c.in, "/dev/full", dir.File("err.txt"));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExitWithin(pid, 10.0), 1);
    EXPECT_EQ(Text(ReadFile(dir.File("err.txt"))), c.said);
  }
}

// A report that nobody reads: standard output or error on a pipe that is
// full and stays so. The first signal ends the command in whatever phase it
// writes (the batch's lines, its failures' lines, an image or a PNG on
// standard output), and no temporary file is left.
TEST(CommandSafety, TheFirstSignalEndsAReportThatNobodyReads) {
  TempDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = dir.File("out");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  std::vector<std::string> batch = {"--json", "--threads", "3", "-o", out};
  std::vector<std::string> failures = {"-o", out};
  for (int i = 0; i < 300; ++i) {
    batch.push_back(dir.File(testing::Numbered("p", i, ".bmp")));
    WriteFile(batch.back(), Picture(64, 64, i));
    failures.push_back(dir.File(testing::Numbered("missing", i, ".bmp")));
  }
  ASSERT_EQ(std::system(("'" ORVAN_BINARY "' -q " + testing::Quoted(batch.back())).c_str()), 0);
  const std::string image = dir.File("p299.s12");
  const struct {
    std::vector<std::string> args;
    bool on_error;  // the report that fills the pipe goes to standard error
  } cases[] = {
      {batch, false},
      {failures, true},
      {{"-o", "-", batch.back()}, false},
      {{"preview", "-o", "-", "--scale", "4", image}, false},
  };
  for (const auto& c : cases) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.args.front() + " " + c.args.back() + " " + std::to_string(signal_number));
      // The reader end is held open and never read; the pipe takes one page.
      const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
      ASSERT_EQ(::fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
      const pid_t pid =
          testing::StartProgram(ORVAN_BINARY, c.args, "", c.on_error ? "/dev/null" : fifo,
                                c.on_error ? fifo : "/dev/null");
      ASSERT_GT(pid, 0);
      // Once something is in the pipe, the next write finds it full (the
      // pipe says so once its one page is taken) and waits.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      int held = 0;
      while ((::ioctl(reader, FIONREAD, &held) != 0 || held == 0) &&
             std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_GT(held, 0) << "nothing was written";
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_EQ(::kill(pid, signal_number), 0);
      EXPECT_EQ(ExitWithin(pid, 2.0), 128 + signal_number);
      ::close(reader);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace orvan
