#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_runner.h"
#include "conversion/job.h"
#include "format/screen_palette.h"
#include "job_runner.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::CannotCreateBecause;
using testing::ConvertFileText;
using testing::MakeBmp;
using testing::MakeFlatBmp;
using testing::Numbered;
using testing::Printed;
using testing::Quoted;
using testing::ReadFile;
using testing::Request;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

TEST(CommandLine, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"convert"},
      {"--frobnicate", "a.bmp"},
      {"--screen", "11", "a.bmp"},
      {"--screen=8", "a.bmp"},
      {"--halftone", "maybe", "a.bmp"},
      {"--bsave", "1", "a.bmp"},
      {"--screen"},
      {"--fit", "fill", "a.png"},
      {"--pixel-aspect", "0:1", "a.png"},
      {"--lines", "200", "a.png"},
      {"--background", "red", "a.png"},
  };
  for (const auto& args : cases) {
    const Printed o = RunInProcess(args);
    EXPECT_EQ(o.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(o.err.find("usage: orvan"), std::string::npos);
    EXPECT_EQ(o.out, "");
  }
}

TEST(CommandLine, HelpAndVersion) {
  const Printed help = RunInProcess({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--screen", "--halftone", "--bsave", "FILE", "12", "on"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  const Printed version = RunInProcess({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("orvan ", 0), 0u) << version.out;
}

TEST(CommandLine, EachFileGetsOneLineOnItsStream) {
  TempDir dir;
  WriteFile(dir.File("ok.bmp"), MakeFlatBmp(64, 64, {0, 0, 0}));
  const Printed o =
      RunInProcess({"--strict", dir.File("ok.bmp"), dir.File("missing.bmp"), dir.File("x.png")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, dir.File("ok.bmp") + ": 終了しました\n");
  EXPECT_EQ(o.err, dir.File("missing.bmp") + ": ファイルが見つかりません\n" + dir.File("x.png") +
                       ": ＢＭＰファイルを指定して下さい\n");
  EXPECT_EQ(ReadFile(dir.File("ok.s12")).size(), 16391u) << "defaults: SCREEN 12 with the header";
}

TEST(CommandLine, OptionsReachTheJob) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {128, 128, 128}));
  WriteFile(dir.File("b.bmp"), MakeFlatBmp(64, 64, {200, 30, 90}));
  for (const auto& words :
       {std::vector<std::string>{"--screen", "10", "--halftone", "off", "--bsave", "off"},
        std::vector<std::string>{"convert", "--screen=10", "--halftone=off", "--bsave=off"}}) {
    std::vector<std::string> args = words;
    args.push_back(dir.File("a.bmp"));
    args.push_back(dir.File("b.bmp"));
    const Printed o = RunInProcess(args);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* name : {"a", "b"}) {
      const std::vector<uint8_t> got = ReadFile(dir.File(std::string(name) + ".s10"));
      auto ws = std::make_unique<Workspace>();
      const std::string copy = dir.File(std::string(name) + "-copy.bmp");
      WriteFile(copy, ReadFile(dir.File(std::string(name) + ".bmp")));
      ASSERT_EQ(ConvertFileText(*ws, copy, Request(MakeConversionOptions(false, false, false))),
                kMsgFinished);
      EXPECT_EQ(got, ReadFile(dir.File(std::string(name) + "-copy.s10"))) << name;
      EXPECT_EQ(got.size(), 16384u);
    }
  }
}

TEST(CommandLine, OutputDirectoryTakesTheImages) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0700), 0);
  for (const char* flag : {"-o", "--output-dir"}) {
    const Printed o = RunInProcess({flag, dir.File("out"), "--preview", dir.File("a.bmp")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.File("out/a.s12")).size(), 16391u) << flag;
    EXPECT_TRUE(testing::FileExists(dir.File("out/a.s12.png"))) << "the preview goes with the "
                                                                   "image";
    EXPECT_FALSE(testing::FileExists(dir.File("a.s12")));
  }
}

TEST(CommandLine, ABackslashIsPartOfTheImageName) {
  TempDir dir;
  WriteFile(dir.File("pics\\a.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  const Printed o = RunInProcess({"-o", dir.File("out"), dir.File("pics\\a.bmp")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(dir.File("out/pics\\a.s12")).size(), 16391u);
}

TEST(CommandLine, AFittedPictureSaysWhatWasDone) {
  TempDir dir;
  // Too wide for the encoder: decoded and fitted, not refused.
  WriteFile(dir.File("wide.bmp"), MakeFlatBmp(300, 100, {200, 100, 50}));
  const struct {
    std::vector<std::string> words;
    const char* line;
    size_t bytes;
  } cases[] = {
      {{}, "fitted 300×100 → 256×85 on the 256×212 screen", 7 + 256 * 212},
      // Covering crops the sides; shrinking only, the lines are not stretched to fill.
      {{"--lines", "192", "--fit", "cover"},
       "fitted 300×100 → 256×100 on the 256×192 screen",
       7 + 256 * 192},
      {{"--lines", "192", "--fit", "cover", "--enlarge"},
       "fitted 300×100 → 256×192 on the 256×192 screen",
       7 + 256 * 192},
      // Wider dots: the 256 of them show more than 300 square ones, so fewer lines.
      {{"--pixel-aspect", "ntsc", "--bsave", "off"},
       "fitted 300×100 → 256×98 on the 256×212 screen",
       size_t{256} * 212},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.words;
    words.push_back(dir.File("wide.bmp"));
    const Printed o = RunInProcess(words);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, dir.File("wide.bmp") + ": 終了しました\n" + dir.File("wide.bmp") + ": " +
                         c.line + "\n");
    EXPECT_EQ(ReadFile(dir.File("wide.s12")).size(), c.bytes) << c.line;
  }
  const Printed strict = RunInProcess({"--strict", dir.File("wide.bmp")});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, dir.File("wide.bmp") + ": このファイルは変換できません\n");
}

TEST(CommandLine, TheProgramSeparatesItsStreamsAndExitStatus) {
  TempDir dir;
  WriteFile(dir.File("ok.bmp"), MakeFlatBmp(64, 64, {0, 0, 0}));
  const std::string command = std::string("'") + ORVAN_BINARY + "' '" + dir.File("ok.bmp") + "' '" +
                              dir.File("gone.bmp") + "' >'" + dir.File("out.txt") + "' 2>'" +
                              dir.File("err.txt") + "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::vector<uint8_t> out = ReadFile(dir.File("out.txt"));
  const std::vector<uint8_t> err = ReadFile(dir.File("err.txt"));
  EXPECT_EQ(std::string(out.begin(), out.end()), dir.File("ok.bmp") + ": 終了しました\n");
  EXPECT_EQ(std::string(err.begin(), err.end()),
            dir.File("gone.bmp") + ": ファイルが見つかりません\n");
}

TEST(CommandLine, OptionErrorsNameTheOptionAndWhatIsAllowed) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::string dash_name =
      "orvan: -x.bmp: no such option (a file whose name begins with '-' goes after '--': orvan "
      "[OPTIONS] -- -x.bmp)";
  const Case cases[] = {
      {{"--threads", "0", "a.bmp"}, "orvan: --threads: a whole number from 1 to 1024"},
      {{"--threads=1025", "a.bmp"}, "orvan: --threads: a whole number from 1 to 1024"},
      {{"--threads", "many", "a.bmp"}, "orvan: --threads: a whole number from 1 to 1024"},
      {{"--threads", "1.5", "a.bmp"}, "orvan: --threads: a whole number from 1 to 1024"},
      {{"--scale", "5", "a.bmp"}, "orvan: --scale: a whole number from 1 to 4"},
      {{"--screen", "11", "a.bmp"}, "orvan: --screen: 12 or 10"},
      {{"--halftone", "maybe", "a.bmp"}, "orvan: --halftone: on or off"},
      {{"--encoder", "slow", "a.bmp"}, "orvan: --encoder: fast or reference"},
      {{"preview", "--scale", "0", "a.s12"}, "orvan: --scale: a whole number from 1 to 4"},
      {{"-x.bmp"}, dash_name},
      {{"--screen", "10", "-x.bmp"}, dash_name},
      {{"preview", "-x.bmp"}, dash_name},
  };
  for (const Case& c : cases) {
    const Printed o = RunInProcess(c.args);
    EXPECT_EQ(o.status, 2) << c.first_line;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.first_line);
    EXPECT_EQ(o.out, "");
  }
  // After "--" such a name is a file like any other.
  const Printed named = RunInProcess({"--", "-x.bmp"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "-x.bmp: ファイルが見つかりません\n");
}

// The shell has already delimited a name given on the command line: one
// that ends in white space is refused, never trimmed into another file's.
TEST(CommandLine, NamesEndingInWhiteSpaceAreRefusedNotTrimmed) {
  TempDir dir;
  WriteFile(dir.File("sp.bmp"), MakeFlatBmp(64, 64, {9, 9, 9}));
  for (const std::string& tail : std::vector<std::string>{" ", "\t", "  "}) {
    const std::string name = dir.File("sp.bmp") + tail;
    WriteFile(name, MakeFlatBmp(64, 64, {9, 9, 9}));
    const Printed o = RunInProcess({name});
    EXPECT_EQ(o.status, 1);
    // The tab shown as \t, so that the end of the name can be seen.
    const std::string shown = dir.File("sp.bmp") + (tail == "\t" ? "\\t" : tail);
    EXPECT_EQ(o.err, shown +
                         ": refused: the name ends in white space (a name given here is never "
                         "trimmed)\n");
    EXPECT_FALSE(testing::FileExists(dir.File("sp.s12")));
  }
}

// A failed create names the file it concerns and gives the system's reason.
TEST(CommandLine, WriteFailuresGiveTheReason) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {9, 9, 9}));
  ASSERT_EQ(::mkdir(dir.File("a.s12").c_str(), 0755), 0);
  const std::string is_folder = CannotCreateBecause(EISDIR);
  Printed o = RunInProcess({dir.File("a.bmp")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, dir.File("a.bmp") + ": " + is_folder + "\n");

  WriteFile(dir.File("b.bmp"), MakeFlatBmp(64, 64, {9, 9, 9}));
  ASSERT_EQ(::mkdir(dir.File("b.s12.png").c_str(), 0755), 0);
  o = RunInProcess({"--preview", dir.File("b.bmp")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, dir.File("b.s12.png") + ": " + is_folder + "\n");

  ASSERT_EQ(::mkdir(dir.File("out.png").c_str(), 0755), 0);
  o = RunInProcess({"preview", dir.File("b.s12"), "-o", dir.File("out.png")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, dir.File("out.png") + ": " + is_folder + "\n") << "the PNG, not the image";
}

// A SCREEN 10 image with palette dots whose palette is not there fails as
// other previews fail, in one line naming the palette file looked for, and
// writes no PNG; --palette names one, or the power-on palette.
TEST(CommandLine, PreviewOfPaletteDotsWithoutTheirPaletteIsOneLine) {
  TempDir dir;
  std::vector<uint8_t> image(size_t{kLineBytes} * 4, 0x38);  // entry 3, attribute bit set
  WriteFile(dir.File("a.s10"), image);
  Printed o = RunInProcess({"preview", dir.File("a.s10")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, dir.File("a.s10") + ": palette dots without their palette: " +
                       dir.File("a.pal") + " is not there\n");
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(testing::FileExists(dir.File("a.s10.png")));
  std::vector<uint8_t> palette(kPaletteFileLength);
  WritePaletteFile(ScreenPalette{}, palette.data());
  WriteFile(dir.File("elsewhere.pal"), palette);
  o = RunInProcess({"preview", "--palette", dir.File("elsewhere.pal"), dir.File("a.s10")});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<uint8_t> in_black = ReadFile(dir.File("a.s10.png"));
  ASSERT_FALSE(in_black.empty());
  // "default" shows the power-on palette, whose entry 3 is no black.
  o = RunInProcess({"preview", "--palette", "default", dir.File("a.s10")});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(ReadFile(dir.File("a.s10.png")), in_black);
  // A SCREEN 12 image has no palette dots for a palette to show.
  WriteFile(dir.File("b.s12"), image);
  o = RunInProcess({"preview", "--palette", dir.File("elsewhere.pal"), dir.File("b.s12")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, dir.File("b.s12") +
                       ": not shown: --palette is for SCREEN 10, and a SCREEN 12 image has no "
                       "palette dots\n");
  EXPECT_FALSE(testing::FileExists(dir.File("b.s12.png")));
}

std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs a shell command; its exit status, or -1 when it did not exit.
int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A repeatable picture whose red and blue depend on the seed, so images of different seeds can be
// told apart when outputs are mixed up. The casts wrap at 256: with seed 2, column 60 gives 302,
// stored as 46.
std::vector<uint8_t> Textured(int w, int h, int seed) {
  return MakeBmp(w, h, [seed](int y, int x) {
    return testing::Rgb{static_cast<uint8_t>(x * 5 + seed), static_cast<uint8_t>(y * 3 + x),
                        static_cast<uint8_t>((x ^ y) * 9 + seed)};
  });
}

// A repeated animation frame is often a link to the first one: reading one
// picture under several names at once is no conflict.
TEST(CommandLine, LinksToOnePictureAreAllConverted) {
  TempDir dir;
  const std::string frame = dir.File("a.bmp");
  WriteFile(frame, Textured(128, 64, 2));
  std::vector<std::string> words = {"--threads", "12", frame};
  for (int i = 0; i < 12; ++i) {
    std::string base(i % 2 == 0 ? "s" : "h");  // symbolic or hard link
    base += std::to_string(i);
    const std::string name = dir.File(base + ".bmp");
    ASSERT_EQ(i % 2 == 0 ? ::symlink("a.bmp", name.c_str()) : ::link(frame.c_str(), name.c_str()),
              0);
    words.push_back(name);
  }
  for (int round = 0; round < 3; ++round) {
    const Printed o = RunInProcess(words);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
  }
  const std::vector<uint8_t> image = ReadFile(dir.File("a.s12"));
  EXPECT_EQ(ReadFile(dir.File("s0.s12")), image);
  EXPECT_EQ(ReadFile(dir.File("h1.s12")), image);
}

// Under cron or a supervisor the standard streams may be closed: the files
// the program opens must not get their numbers, or report lines land in an
// image. A report that cannot be written is a failure.
TEST(TheProgram, ClosedOrFullStandardStreamsNeverReachAnImage) {
  TempDir dir;
  std::string files;
  const std::vector<std::string> names = {"a", "b", "c"};
  for (size_t i = 0; i < names.size(); ++i) {
    WriteFile(dir.File(names[i] + ".bmp"), Textured(64, 64, static_cast<int>(i)));
    files += ' ';
    files += Quoted(dir.File(names[i] + ".bmp"));
  }
  const std::string command = Quoted(ORVAN_BINARY) + " --preview --threads 3" + files;
  ASSERT_EQ(Shell(command + " >/dev/null"), 0);
  std::map<std::string, std::vector<uint8_t>> expected;
  for (const std::string& name : names) {
    for (const std::string& output : {name + ".s12", name + ".s12.png"}) {
      expected[output] = ReadFile(dir.File(output));
    }
  }
  struct Case {
    const char* redirect;
    int status;
  };
  const Case cases[] = {
      {">&- 2>/dev/null", 1}, {">&- 2>&-", 1},       {">/dev/full 2>/dev/null", 1},
      {">/dev/null 2>&-", 0}, {"<&- >/dev/null", 0},
  };
  for (const Case& c : cases) {
    for (const auto& [output, bytes] : expected) std::filesystem::remove(dir.File(output));
    EXPECT_EQ(Shell(command + " " + c.redirect), c.status) << c.redirect;
    for (const auto& [output, bytes] : expected) {
      EXPECT_TRUE(testing::FileExists(dir.File(output)) && ReadFile(dir.File(output)) == bytes)
          << c.redirect << ": " << output;
    }
  }
}

// Readers share a file and writers of one output wait for each other: two
// conversions of one picture and four previews into one PNG at once all
// succeed, and what stays is one complete result.
TEST(TheProgram, RunsAtOnceOnTheSameFilesAllSucceed) {
  TempDir dir;
  WriteFile(dir.File("p.bmp"), Textured(256, 212, 1));
  ASSERT_EQ(Shell(Quoted(ORVAN_BINARY) + " --preview " + Quoted(dir.File("p.bmp")) + " >/dev/null"),
            0);
  const std::vector<uint8_t> image = ReadFile(dir.File("p.s12"));
  const std::vector<uint8_t> png = ReadFile(dir.File("p.s12.png"));
  std::filesystem::copy_file(dir.File("p.s12"), dir.File("q.s12"));
  std::string script;
  for (int i = 0; i < 6; ++i) {
    const std::string run = i < 2
                                ? Quoted(ORVAN_BINARY) + " " + Quoted(dir.File("p.bmp"))
                                : Quoted(ORVAN_BINARY) + " preview -o " +
                                      Quoted(dir.File("out.png")) + " " + Quoted(dir.File("q.s12"));
    script += "(" + run + " >/dev/null 2>>" + Quoted(dir.File("err.txt")) + " || echo " +
              std::to_string(i) + " >>" + Quoted(dir.File("failed.txt")) + ") & ";
  }
  script += "wait";
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(Shell(script), 0);
    // Every run appends its errors here, and those that failed their number.
    if (testing::FileExists(dir.File("failed.txt"))) {
      ADD_FAILURE() << "round " << round << ": runs " << Text(dir.File("failed.txt"))
                    << Text(dir.File("err.txt"));
      break;
    }
    EXPECT_EQ(Text(dir.File("err.txt")), "");
    EXPECT_EQ(ReadFile(dir.File("p.s12")), image);
    EXPECT_EQ(ReadFile(dir.File("out.png")), png);
  }
}

// Under a small address-space limit memory runs out for a workspace, the
// fast encoder's tables or a thread's stack: each file that finds none is
// told so, the others are converted, and nothing aborts.
TEST(TheProgram, LowMemoryEndsFilesNotTheBatch) {
#ifdef ORVAN_SANITIZED_BINARY
  GTEST_SKIP() << "a sanitized program needs more address space than these limits give";
#endif
  TempDir dir;
  std::string files;
  std::vector<std::string> sources;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(dir.File(Numbered("m", i, ".bmp")));
    WriteFile(sources.back(), Textured(256, 212, i));
    files += ' ';
    files += Quoted(sources.back());
  }
  ASSERT_EQ(Shell(Quoted(ORVAN_BINARY) + files + " >/dev/null"), 0);
  std::vector<std::vector<uint8_t>> expected(3);
  for (int i = 0; i < 3; ++i) expected[i] = ReadFile(dir.File(Numbered("m", i, ".s12")));

  // The limits count from the least address space in which the program
  // starts at all (its libraries take most of it), so that they mean the
  // same on every machine.
  const auto starts = [](int kilobytes) {
    return Shell("ulimit -v " + std::to_string(kilobytes) + "; " + Quoted(ORVAN_BINARY) +
                 " --version >/dev/null 2>&1") == 0;
  };
  int low = 1000;
  int high = 4000000;
  ASSERT_TRUE(starts(high));
  while (high - low > 1000) {
    const int middle = (low + high) / 2;
    (starts(middle) ? high : low) = middle;
  }
  struct Case {
    int extra_kilobytes;
    const char* options;
  };
  const Case cases[] = {{4000, "--threads 1"},
                        {15000, "--threads 1"},
                        {30000, "--threads 1"},
                        {40000, "--threads 4"},
                        {60000, ""},
                        {120000, ""},
                        {200000, ""}};
  for (const Case& c : cases) {
    const int kilobytes = high + c.extra_kilobytes;
    SCOPED_TRACE(std::to_string(kilobytes) + " KB " + c.options);
    for (int i = 0; i < 3; ++i) std::filesystem::remove(dir.File(Numbered("m", i, ".s12")));
    const std::string report = dir.File("report.txt");
    const int status =
        Shell("ulimit -v " + std::to_string(kilobytes) + "; " + Quoted(ORVAN_BINARY) + " " +
              c.options + files + " >" + Quoted(report) + " 2>&1");
    EXPECT_TRUE(status == 0 || status == 1) << status;
    const std::vector<uint8_t> bytes = ReadFile(report);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(std::getline(lines, line)) << "file " << i;
      const std::string image = dir.File(Numbered("m", i, ".s12"));
      if (line == sources[i] + ": 終了しました") {
        EXPECT_EQ(ReadFile(image), expected[i]);
      } else {
        EXPECT_EQ(line, sources[i] + ": メモリを確保できませんでした");
        EXPECT_FALSE(testing::FileExists(image));
        // A file the address space has no room for even alone is refused
        // before it starts, and says how much it lacked; how much room there
        // is depends on what the other threads hold at that moment.
        const std::string why = sources[i] + ": not converted: ";
        if (lines.peek() != EOF) {
          const std::streampos at = lines.tellg();
          if (std::getline(lines, line) && line.rfind(why, 0) != 0) lines.seekg(at);
        }
      }
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
  }
}

// A low limit on open files (ulimit -n 8) leaves a batch fewer files in
// flight, not failures: every file of a batch on fifteen threads is written.
// Where not even one fits, each file says so with the system's reason.
TEST(TheProgram, ALowFileLimitFitsTheFilesInFlight) {
  TempDir dir;
  std::string files;
  for (int i = 0; i < 40; ++i) {
    WriteFile(dir.File(Numbered("d", i, ".bmp")), Textured(256, 212, i % 3));
    files += ' ';
    files += Quoted(dir.File(Numbered("d", i, ".bmp")));
  }
  const std::string report = dir.File("report.txt");
  // The limit is set in a subshell whose output is already redirected (the
  // shell keeps the descriptors it saves for a redirection above the limit),
  // with nothing open but the three standard ones (a test runner may hand
  // its own down).
  const std::string alone = "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ";
  EXPECT_EQ(Shell("(" + alone + "ulimit -n 8; exec " + Quoted(ORVAN_BINARY) + " -q --threads 15" +
                  files + ") >" + Quoted(report) + " 2>&1"),
            0);
  EXPECT_EQ(Text(report), "");
  for (int i = 0; i < 40; ++i)
    EXPECT_TRUE(testing::FileExists(dir.File(Numbered("d", i, ".s12")))) << i;
#ifndef ORVAN_SANITIZED_BINARY
  // (The sanitizers' own checks need descriptors of their own.)
  EXPECT_EQ(Shell("(" + alone + "ulimit -n 4; exec " + Quoted(ORVAN_BINARY) + " -o " +
                  Quoted(dir.File("out")) + " " + Quoted(dir.File("d0.bmp")) + ") >" +
                  Quoted(report) + " 2>&1"),
            1);
  EXPECT_EQ(Text(report), dir.File("d0.bmp") +
                              ": ファイルを作成できませんでした: " + std::strerror(EMFILE) + "\n");
#endif
}

// Ctrl-C or SIGTERM in a long batch: no file is started after it, those
// running are finished, every image written is reported, nothing temporary
// stays, and the exit status tells which signal it was.
TEST(TheProgram, AnInterruptedBatchReportsEveryImageWritten) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    TempDir dir;
    const std::string folder = dir.File("frames");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::vector<std::string> args = {"--encoder", "reference", "--threads", "3"};
    const std::vector<uint8_t> frame = Textured(64, 64, 3);
    for (int i = 0; i < 200; ++i) {
      args.push_back(folder + "/f" + std::to_string(1000 + i) + ".bmp");
      WriteFile(args.back(), frame);
    }
    const std::string out = dir.File("out.txt");
    const pid_t pid = testing::StartProgram(ORVAN_BINARY, args, "", out, dir.File("err.txt"));
    ASSERT_GT(pid, 0);
    // Once the first report line is out the batch is well under way.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::file_size(out) == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(::kill(pid, signal_number), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    EXPECT_EQ(WEXITSTATUS(raw), 128 + signal_number);

    std::vector<std::string> reported;
    std::istringstream lines(Text(out));
    for (std::string line; std::getline(lines, line);) {
      const std::string suffix = ".bmp: 終了しました";
      ASSERT_TRUE(line.size() > suffix.size() && line.ends_with(suffix)) << line;
      reported.push_back(line.substr(0, line.size() - suffix.size()) + ".s12");
    }
    std::vector<std::string> on_disk;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << "left behind: " << name;
      if (name.ends_with(".s12")) on_disk.push_back(entry.path().string());
    }
    std::sort(on_disk.begin(), on_disk.end());
    EXPECT_EQ(reported, on_disk);
    EXPECT_LT(reported.size(), 200u);
    const std::string err = Text(dir.File("err.txt"));
    EXPECT_EQ(err, "orvan: stopped by signal " + std::to_string(signal_number) + "; " +
                       std::to_string(200 - reported.size()) + " of 200 files not converted\n");
  }
}

// Each adjustment's word reaches its own value: the command's bytes are the
// job's with that value set and the others neutral.
TEST(CommandLine, AdjustmentOptionsReachThePicture) {
  TempDir dir;
  const std::string bmp = dir.File("a.bmp");
  WriteFile(bmp, MakeBmp(64, 64, [](int y, int x) {
              return testing::Rgb{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(3 * y),
                                  static_cast<uint8_t>((x * y) % 251)};
            }));
  const std::string copy = dir.File("copy.bmp");
  WriteFile(copy, ReadFile(bmp));
  auto expected = [&](const Adjustments& adjustments) {
    auto ws = std::make_unique<Workspace>();
    PictureSettings picture;
    picture.strict = false;
    picture.adjustments = adjustments;
    EXPECT_EQ(ConvertFileText(
                  *ws, copy,
                  Request(MakeConversionOptions(true, true, true), EncoderSettings{}, picture)),
              kMsgFinished);
    return ReadFile(dir.File("copy.s12"));
  };
  const struct {
    std::vector<std::string> options;
    Adjustments adjustments;
  } cases[] = {
      {{"--brightness", "-0.25"}, {-0.25, 1, 1, 1, 0}},
      {{"--contrast=1.5"}, {0, 1.5, 1, 1, 0}},
      {{"--saturation", "0.3"}, {0, 1, 0.3, 1, 0}},
      {{"--gamma", "0.2"}, {0, 1, 1, 0.2, 0}},
      {{"--sharpen", "2"}, {0, 1, 1, 1, 2}},
      {{"--brightness=0", "--contrast=1", "--saturation=1", "--gamma=1", "--sharpen=0", "--strict"},
       {}},
  };
  const std::vector<uint8_t> neutral = expected({});
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(bmp);
    const Printed o = RunInProcess(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.File("a.s12")), expected(c.adjustments)) << args[0];
    EXPECT_EQ(ReadFile(dir.File("a.s12")) == neutral, IsNeutral(c.adjustments)) << args[0];
  }
  // The strict run keeps the dialog's bytes, so a change asked with it is
  // refused rather than dropped in silence.
  const Printed strict = RunInProcess({"--strict", "--gamma", "1.5", bmp});
  EXPECT_EQ(strict.status, 2);
  EXPECT_EQ(strict.err.substr(0, strict.err.find('\n')),
            "orvan: --strict converts the exact BMPs as they are: leave it out to adjust the "
            "pictures");
  EXPECT_EQ(strict.out, "");
}

TEST(CommandLine, QualityOptionsReachTheEncoder) {
  TempDir dir;
  const std::string bmp = dir.File("a.bmp");
  WriteFile(bmp, testing::MakeBmp(64, 64, [](int y, int x) {
              return testing::Rgb{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(3 * y),
                                  static_cast<uint8_t>((x * y) % 251)};
            }));
  const std::string copy = dir.File("copy.bmp");
  WriteFile(copy, ReadFile(bmp));
  auto expected = [&](const EncoderSettings& encoder) {
    auto ws = std::make_unique<Workspace>();
    EXPECT_EQ(ConvertFileText(*ws, copy, Request(MakeConversionOptions(true, true, true), encoder)),
              kMsgFinished);
    return ReadFile(dir.File("copy.s12"));
  };
  EncoderSettings best;
  best.quality = EncoderQuality::kBest;
  EncoderSettings dither0 = best;
  dither0.best.dither = 0;
  dither0.best.weight[0] = 3;
  dither0.best.weight[1] = 4;
  dither0.best.weight[2] = 2;
  EncoderSettings strong = best;
  strong.best.dither = 256;
  strong.best.weight[0] = 16;
  strong.best.weight[2] = 2;
  const struct {
    std::vector<std::string> options;
    EncoderSettings encoder;
  } cases[] = {
      {{}, EncoderSettings{}},
      {{"--quality", "standard"}, EncoderSettings{}},
      {{"--quality", "best"}, best},
      {{"--quality=best", "--dither", "0", "--weights", "3,4,2"}, dither0},
      {{"--quality", "best", "--dither=1", "--weights=16,1,2"}, strong},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(bmp);
    const Printed o = RunInProcess(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.File("a.s12")), expected(c.encoder)) << (args.size() > 1 ? args[1] : "");
  }
}


// --palette-dots: the image and NAME.pal beside it (or the whole image),
// the report and the JSON naming the palette file, and the combinations
// that would show wrong colours or have no place for the palette refused.
TEST(CommandLine, PaletteDotsWritePaletteAndRefuseWhatCannotShowIt) {
  TempDir dir;
  const std::string bmp = dir.File("a.bmp");
  WriteFile(bmp, testing::MakeBmp(64, 64, [](int y, int x) {
              return (x / 2 + y) % 2 == 0 ? testing::Rgb{250, 10, 20} : testing::Rgb{74, 74, 74};
            }));
  const Printed written =
      RunInProcess({"--quality", "best", "--screen", "10", "--palette-dots", bmp});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_NE(written.out.find("a.bmp: palette " + dir.File("a.pal")), std::string::npos)
      << written.out;
  const std::vector<uint8_t> pal = ReadFile(dir.File("a.pal"));
  ScreenPalette palette;
  ASSERT_EQ(ReadPaletteFile(pal.data(), static_cast<int64_t>(pal.size()), &palette),
            PaletteFileError::kNone);
  const Printed json =
      RunInProcess({"--quality", "best", "--screen", "10", "--palette-dots", "--json", bmp});
  EXPECT_NE(json.out.find("\"palette\":\"" + dir.File("a.pal") + "\""), std::string::npos)
      << json.out;
  const Printed whole = RunInProcess({"--quality", "best", "--screen", "10", "--palette-dots",
                                      "--palette-in-image", "-o", "-", bmp});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out.size(), static_cast<size_t>(kWholeImageLength));
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } refused[] = {
      {{"--quality", "best", "--palette-dots"},
       "orvan: --palette-dots: only SCREEN 10 has the attribute bit; give --screen 10 with it"},
      {{"--screen", "10", "--palette-dots"},
       "orvan: --palette-dots: used by --quality best alone; give --quality best with it"},
      {{"--quality", "best", "--screen", "10", "--palette-in-image"},
       "orvan: --palette-in-image: goes with --palette-dots"},
      {{"--quality", "best", "--screen", "10", "--palette-dots", "-o", "-"},
       "orvan: --palette-dots: NAME.pal goes beside the image, and -o - has no beside; give "
       "--palette-in-image "
       "with it"},
      // The media show the palette; only their images must be files.
      {{"--quality", "best", "--screen", "10", "--palette-dots", "--palette-in-image", "-o", "-",
        "--rom", dir.File("a.rom")},
       "orvan: --rom, --disk and --basic need the images in files; not with -o -"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = c.args;
    args.push_back(bmp);
    const Printed o = RunInProcess(args);
    EXPECT_EQ(o.status, 2) << c.first_line;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.first_line);
  }
}

}  // namespace
}  // namespace orvan
