// The command in scripts and pipes: -q, -v, --json, the progress line,
// --files-from, standard input and output, and images two files would share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/file_list.h"
#include "cli/messages.h"
#include "cli/outcome_key.h"
#include "cli/progress.h"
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
using testing::MakeFlatBmp;
using testing::Printed;
using testing::ReadFile;
using testing::Request;
using testing::Rgb;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

// Red and green move with the seed while blue depends on the position alone, so pictures made with
// different seeds hold different bytes and their images can be told apart. The callback takes the
// row before the column, and the casts wrap modulo 256. With seed 0, the dot at x = 10, y = 2 is
// red 32, green 10 and blue (10 ^ 2) * 7 = 56.
std::vector<uint8_t> Picture(int w, int h, int seed) {
  return MakeBmp(w, h, [seed](int y, int x) {
    return Rgb{static_cast<uint8_t>(x * 3 + y + seed), static_cast<uint8_t>(y * 5 + seed),
               static_cast<uint8_t>((x ^ y) * 7)};
  });
}

// The image the job writes beside a copy of the picture.
std::vector<uint8_t> JobImage(const TempDir& dir, const std::vector<uint8_t>& picture,
                              const ConversionOptions& options) {
  // The copy has one fixed name, so each call overwrites the picture and image of the call before.
  // That is why the image comes back as bytes and not as a path. The conversion goes through the
  // job and not the command line, which gives the tests an expected image that owes nothing to
  // argument handling.
  const std::string copy = dir.File("job-copy.bmp");
  WriteFile(copy, picture);
  auto workspace = std::make_unique<Workspace>();
  // EXPECT and not ASSERT, because a fatal assertion can only return from a function that returns
  // void.
  EXPECT_EQ(ConvertFileText(*workspace, copy, Request(options)), kMsgFinished);
  return ReadFile(MakeScreenImageName(copy, options.screen));
}

// Built from the range, so zero bytes inside an image are kept and a comparison covers its whole
// length.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A newline ends a line rather than starting another: "a\nb\n" gives two lines, and so does
// "a\nb". Checks on the number of lines therefore count no empty line at the end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(CommandScripting, JsonGivesOneObjectPerFileForEveryOutcome) {
  TempDir dir;
  WriteFile(dir.File("ok.bmp"), Picture(64, 64, 0));
  WriteFile(dir.File("odd.bmp"), MakeFlatBmp(62, 64, {1, 2, 3}));
  // A folder with a picture's name exists but cannot be read as a file, which tells cannot-open
  // from not-found.
  ASSERT_EQ(::mkdir(dir.File("folder.bmp").c_str(), 0755), 0);
  WriteFile(dir.File("blocked.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  // A folder standing where the image should go makes the creation of the image fail while the
  // picture itself is good.
  ASSERT_EQ(::mkdir(dir.File("blocked.s12").c_str(), 0755), 0);
  // Files under /proc report a size of zero and still give bytes when read, so the size found
  // beforehand and the bytes read disagree. This ties the case to Linux.
  ASSERT_EQ(::symlink("/proc/self/stat", dir.File("grows.bmp").c_str()), 0);
  WriteFile(dir.File("kept.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  WriteFile(dir.File("kept.s12"), {1, 2, 3});
  WriteFile(dir.File("twin.BMP"), MakeFlatBmp(64, 64, {7, 7, 7}));
  // The order of the rows counts. ok.bmp has to come before ok.BMP, since both lead to ok.s12 and
  // the later one is refused; the checks after the loop also pick records 0 and 7 by position.
  // picture.png is never created, so its row shows that the name alone is enough for the refusal
  // under --strict.
  const struct {
    const char* name;
    const char* outcome;
    bool ok;
  } kCases[] = {
      {"ok.bmp", "written", true},
      {"missing.bmp", "not-found", false},
      {"picture.png", "not-a-bmp-name", false},
      {"odd.bmp", "not-a-picture", false},
      {"folder.bmp", "cannot-open", false},
      {"blocked.bmp", "cannot-create", false},
      {"grows.bmp", "read-error", false},
      {"ok.BMP", "same-image", false},
  };
  ::rename(dir.File("twin.BMP").c_str(), dir.File("ok.BMP").c_str());
  std::vector<std::string> args = {"--json", "--stats", "--strict"};
  for (const auto& c : kCases) args.push_back(dir.File(c.name));
  const Printed printed = RunInProcess(args);
  // One failure among the files is enough for status 1, even though ok.bmp is converted. Standard
  // error stays empty because with --json the failures are records on standard output too.
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.err, "");
  const std::vector<std::string> lines = Lines(printed.out);
  // Fatal, because the loop uses the line's index to read kCases.
  ASSERT_EQ(lines.size(), std::size(kCases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const nlohmann::json record = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(record.at("input"), dir.File(kCases[i].name));
    EXPECT_EQ(record.at("outcome"), kCases[i].outcome);
    EXPECT_EQ(record.at("ok"), kCases[i].ok);
    EXPECT_TRUE(record.at("message").is_string());
    EXPECT_FALSE(record.at("message").get<std::string>().empty());
  }
  const nlohmann::json written = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(written.at("message"), kMsgFinished);
  EXPECT_EQ(written.at("output"), dir.File("ok.s12"));
  // 54 bytes of BMP headers and three bytes for each dot make 12342. A row of 64 * 3 = 192 bytes
  // is already a multiple of four, so no padding is added.
  EXPECT_EQ(written.at("size_in"), 54 + 64 * 64 * 3);
  // This comes to 16391 bytes, the same figure the verbose test expects for a picture 128 dots
  // wide and 64 high: the width makes no difference between the two.
  EXPECT_EQ(written.at("size_out"), 7 + 256 * 64);
  EXPECT_EQ(written.at("width"), 64);
  EXPECT_EQ(written.at("height"), 64);
  // Only lower bounds are checked, so the test does not pin the encoder's exact figures.
  EXPECT_GT(written.at("psnr").get<double>(), 10.0);
  EXPECT_GT(written.at("weighted_error").get<int64_t>(), 0);
  // Record 7 belongs to ok.BMP. The search minds the case of letters, so a message that named only
  // the refused file would not pass.
  EXPECT_NE(nlohmann::json::parse(lines[7]).at("message").get<std::string>().find(dir.File("ok."
                                                                                           "bmp")),
            std::string::npos)
      << "the refusal names the file that writes the image";

  // kept.s12 holds three arbitrary bytes, so any write to it would show. Keeping an image counts
  // as success: ok is true although nothing was converted.
  const nlohmann::json kept =
      nlohmann::json::parse(RunInProcess({"--json", "-n", dir.File("kept.bmp")}).out);
  EXPECT_EQ(kept.at("outcome"), "kept");
  EXPECT_EQ(kept.at("ok"), true);
  EXPECT_EQ(kept.at("output"), dir.File("kept.s12"));
  EXPECT_EQ(ReadFile(dir.File("kept.s12")), (std::vector<uint8_t>{1, 2, 3}));

  // -q keeps only the failures.
  const Printed quiet = RunInProcess({"--json", "-q", dir.File("ok.bmp"), dir.File("missing.bmp")});
  // The count is checked first because parse takes a single JSON value; a second record in the
  // text would make it throw.
  ASSERT_EQ(Lines(quiet.out).size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(quiet.out).at("outcome"), "not-found");
}

TEST(CommandScripting, OutcomeKeysAreDistinct) {
  std::vector<std::string> keys = {kOutcomeSystemError, kOutcomeSameImage, kOutcomeKept,
                                   kOutcomeNameRefused, kOutcomeImageIsInput};
  // The values are listed by hand, so a new Outcome has to be added here before its key is checked
  // against the others.
  for (const Outcome outcome :
       {Outcome::kSpecifyBmp, Outcome::kFileNotFound, Outcome::kCannotOpen, Outcome::kNoMemory,
        Outcome::kReadError, Outcome::kCannotConvert, Outcome::kCannotCreate, Outcome::kFinished}) {
    keys.push_back(OutcomeKey(outcome));
  }
  // adjacent_find compares neighbours only, so the keys must be sorted for two equal ones to meet.
  // It returns end() when there is no such pair.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "error"), keys.end());
}

TEST(CommandScripting, QuietPrintsOnlyFailuresAndVerboseTheDetails) {
  TempDir dir;
  const std::string ok = dir.File("ok.bmp");
  WriteFile(ok, Picture(128, 64, 1));
  const std::string missing = dir.File("missing.bmp");

  // --stats and --preview ask for more output about ok.bmp, and -q still has to silence all of it.
  // The status reports the missing file as usual.
  const Printed quiet = RunInProcess({"-q", "--stats", "--preview", ok, missing});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, missing + ": " + kMsgFileNotFound + "\n");

  const Printed verbose = RunInProcess({"-v", "--threads", "2", ok, missing});
  const std::vector<std::string> lines = Lines(verbose.out);
  // Both lines belong to ok.bmp, its result and its details; the missing file appears on standard
  // error alone.
  ASSERT_EQ(lines.size(), 2u) << verbose.out;
  EXPECT_EQ(lines[0], ok + ": " + kMsgFinished);
  // The text stops after "fast encoder on " because what follows, up to the closing " s", is not
  // fixed by the test. For this picture the sizes are 54 + 24576 = 24630 bytes in and 16391 out.
  const std::string expected_start = ok + ": " + std::to_string(54 + 128 * 64 * 3) + " bytes in, " +
                                     std::to_string(7 + 256 * 64) +
                                     " bytes out, 128 x 64 dots, fast encoder on ";
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(lines[1].rfind(expected_start, 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), " s");
  EXPECT_EQ(verbose.err, missing + ": " + kMsgFileNotFound + "\n");

  // Each pair asks for contradictory output and must end with status 2, the status for wrong
  // usage, although the picture itself could be converted.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-q", "-v", ok}, std::vector<std::string>{"--json", "-v", ok}}) {
    EXPECT_EQ(RunInProcess(words).status, 2) << words[0] << " " << words[1];
  }
}

TEST(CommandScripting, ProgressIsDrawnOnlyOnATerminalForBatches) {
  TempDir dir;
  const std::string a = dir.File("a.bmp");
  const std::string b = dir.File("b.bmp");
  WriteFile(a, Picture(64, 64, 2));
  WriteFile(b, Picture(64, 64, 3));
  // The last argument makes the run treat its standard error as a terminal, so the progress line
  // can be tested without one.
  const Printed shown = RunInProcess({a, b}, "", true);
  EXPECT_NE(shown.err.find("\r2/2 files"), std::string::npos) << shown.err;
  // Removed at the end: the last thing written erases the line.
  EXPECT_EQ(shown.err.substr(shown.err.size() - 4), "\r\x1b[K");
  EXPECT_EQ(shown.out, a + ": " + kMsgFinished + "\n" + b + ": " + kMsgFinished + "\n");
  // Even on a terminal there is no progress for a single file, with -q or with --json.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{a}, std::vector<std::string>{"-q", a, b},
        std::vector<std::string>{"--json", a, b}}) {
    EXPECT_EQ(RunInProcess(words, "", true).err, "") << words[0];
  }
  EXPECT_EQ(RunInProcess({a, b}, "", false).err, "");

  // The program itself: a file for standard error gets no progress, a
  // terminal (made by `script`) gets it.
  const std::string command = std::string("'") + ORVAN_BINARY + "' '" + a + "' '" + b + "'";
  ASSERT_EQ(std::system((command + " >/dev/null 2>'" + dir.File("err.txt") + "'").c_str()), 0);
  EXPECT_EQ(Text(ReadFile(dir.File("err.txt"))), "");
  // Skipping returns from the test here, so the terminal checks below do not run, while the checks
  // above have already counted.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) here";
  // script runs the command on a pseudo-terminal. -e passes on the command's exit status, without
  // which the check for 0 would say nothing about the command. The recording goes to /dev/null,
  // and the terminal output is caught from script's own standard output.
  const std::string on_terminal = "script -qec \"" + command + "\" /dev/null </dev/null >'" +
                                  dir.File("terminal.txt") + "' 2>&1";
  ASSERT_EQ(std::system(on_terminal.c_str()), 0);
  const std::string terminal = Text(ReadFile(dir.File("terminal.txt")));
  EXPECT_NE(terminal.find("2/2 files"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\r\x1b[K"), std::string::npos) << terminal;
  // On a terminal 20 columns wide, each drawn line is at most 19.
  const std::string narrow = "script -qec \"stty cols 20; " + command +
                             "\" /dev/null </dev/null >'" + dir.File("narrow.txt") + "' 2>&1";
  ASSERT_EQ(std::system(narrow.c_str()), 0);
  const std::string drawn = Text(ReadFile(dir.File("narrow.txt")));
  size_t lines = 0;
  // Each drawing lies between a carriage return and the next erase sequence. In "\r1/2
  // files\x1b[K" the return is at 0 and the erase at 10, so the text is 10 - 0 - 1 = 9 long. Where
  // the two stand side by side the line is only being cleared, and that is not counted as a
  // drawing.
  for (size_t end = drawn.find("\x1b[K"); end != std::string::npos;
       end = drawn.find("\x1b[K", end + 1)) {
    const size_t at = drawn.rfind('\r', end);
    if (at == std::string::npos || end == at + 1) continue;
    EXPECT_LE(end - at - 1, 19U) << drawn.substr(at + 1, end - at - 1);
    ++lines;
  }
  // Without this the loop could find nothing to measure and the test would still pass.
  EXPECT_GT(lines, 0U) << drawn;
}

TEST(CommandScripting, ProgressTellsTheRateAndTheTimeLeft) {
  // With no file done there is no rate to work from, so only the count is shown.
  EXPECT_EQ(FormatProgress(0, 10, 0.0), "0/10 files");
  // The arguments are files done, files in all and seconds passed: 5 files in 2 s is 2.5 files/s,
  // and the 5 left take 2 s.
  EXPECT_EQ(FormatProgress(5, 10, 2.0), "5/10 files, 2.5 files/s, 0:02 left");
  // 1999 files left at 2 files/s is 999.5 s, shown as 16:40, which is 1000 s. Cutting off the
  // fraction would give 16:39.
  EXPECT_EQ(FormatProgress(1, 2000, 0.5), "1/2000 files, 2.0 files/s, 16:40 left");
  EXPECT_EQ(FormatProgress(3, 3, 1.0), "3/3 files, 3.0 files/s, 0:00 left");
}

// The progress line stays a column short of the terminal's width, whatever
// that is at each redraw (a window made narrower on the way), so that it
// never wraps and a redraw never adds a line; a wide character takes two.
TEST(CommandScripting, TheProgressLineFitsTheTerminal) {
  EXPECT_EQ(FitToColumns("12/2000 files", 5), "12/20");
  // Each of these characters takes two columns: two fill four, and a third would need six. The cut
  // leaves a column unused rather than split a character.
  EXPECT_EQ(FitToColumns("終了しました", 5), "終了");
  EXPECT_EQ(FitToColumns("a終", 2), "a");
  // A width of 0 means no limit and not an empty line.
  EXPECT_EQ(FitToColumns("12/2000 files", 0), "12/2000 files");
  int width = 30;
  std::ostringstream terminal;
  // The width is asked for through a callback that refers to the local variable, so a new value
  // takes effect at the next Show. The variable has to outlive the line.
  ProgressLine line(terminal, true, 2000, [&width] { return width; });
  for (const int columns : {30, 12, 80, 1}) {
    width = columns;
    // Emptied before each Show so that the text below holds a single redraw.
    terminal.str("");
    line.Show(12);
    const std::string drawn = terminal.str();
    ASSERT_EQ(drawn.front(), '\r');
    // The text runs from after the carriage return to the erase sequence. For "\r12/2000
    // files\x1b[K" the erase is at 14, which leaves 13 characters.
    const std::string text = drawn.substr(1, drawn.find("\x1b[K") - 1);
    // Strictly less, so a terminal of one column must get an empty text. That is a case of its
    // own, because FitToColumns with 0 columns returns the text whole.
    EXPECT_LT(static_cast<int>(text.size()), columns) << text;
    const std::string start = "12/2000 files";
    // Only the common length is compared: a narrow terminal cuts the count short, and a wide one
    // may show more after it.
    EXPECT_EQ(text.substr(0, start.size()), start.substr(0, text.size())) << text;
  }
}

TEST(CommandScripting, FileListsGiveNamesAsTheyStand) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of a literal; built from a plain pointer, the text would
  // stop at its first zero byte. The rows fix the rules: empty names are dropped, the last name
  // needs no separator, spaces belong to the name, and with zero bytes as separators a newline
  // does too.
  const struct {
    std::string text;
    bool null_separated;
    std::vector<std::string> names;
  } kCases[] = {
      {"a.bmp\nb c.bmp\n"s, false, {"a.bmp", "b c.bmp"}},
      {"a.bmp\n\nlast.bmp"s, false, {"a.bmp", "last.bmp"}},
      {"trailing .bmp \n"s, false, {"trailing .bmp "}},
      {"a\nb.bmp\0c.bmp\0"s, true, {"a\nb.bmp", "c.bmp"}},
      {"\0\0x.bmp"s, true, {"x.bmp"}},
      {""s, false, {}},
  };
  for (const auto& c : kCases) {
    std::istringstream list(c.text);
    EXPECT_EQ(ReadFileList(list, c.null_separated), c.names) << c.text;
  }
}

TEST(CommandScripting, FilesFromAListFileOrStandardInput) {
  TempDir dir;
  const std::string a = dir.File("a.bmp");
  const std::string b = dir.File("b.bmp");
  WriteFile(a, Picture(64, 64, 6));
  WriteFile(b, Picture(64, 64, 7));
  const std::string list = dir.File("list.txt");
  // The list is the bare name with no newline, so its last entry must count without one.
  WriteFile(list, std::vector<uint8_t>(b.begin(), b.end()));
  const std::string expected = a + ": " + kMsgFinished + "\n" + b + ": " + kMsgFinished + "\n";
  // Names on the command line come before those from the list, and the output keeps that order.
  EXPECT_EQ(RunInProcess({a, "--files-from", list}).out, expected);
  EXPECT_EQ(RunInProcess({"--files-from", "-"}, a + "\n" + b + "\n").out, expected);
  // The zero byte is built by count because appending the literal "\0" would add nothing.
  EXPECT_EQ(RunInProcess({"--files-from", "-", "-0"}, a + std::string(1, '\0') + b).out, expected);
  // A list that cannot be read ends the run with status 2, not the status 1 of a picture that
  // failed, and the message names the list.
  const Printed unreadable = RunInProcess({"--files-from", dir.File("none.txt")});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_NE(unreadable.err.find(dir.File("none.txt")), std::string::npos);
  EXPECT_EQ(RunInProcess({"-0", a}).status, 2) << "-0 goes with a list";
  EXPECT_EQ(RunInProcess({"--files-from", "-"}, "").status, 0) << "an empty list: nothing to do";
}

TEST(CommandScripting, StandardInputAndOutputCarryThePictureAndTheImage) {
  TempDir dir;
  const std::vector<uint8_t> picture = Picture(128, 96, 8);
  const std::string path = dir.File("p.bmp");
  WriteFile(path, picture);
  const std::string input(picture.begin(), picture.end());
  // The two sets turn all three options on and then off. The same options drive the job and are
  // spelled out as words for the command, so a word with the wrong effect makes the images differ.
  for (const ConversionOptions& options :
       {MakeConversionOptions(true, true, true), MakeConversionOptions(false, false, false)}) {
    std::vector<std::string> words = {"--screen",   std::to_string(ScreenNumber(options.screen)),
                                      "--bsave",    options.bsave_header != 0 ? "on" : "off",
                                      "--halftone", options.halftone != 0 ? "on" : "off",
                                      "-o",         "-"};
    const std::vector<uint8_t> expected = JobImage(dir, picture, options);
    std::vector<std::string> from_input = words;
    from_input.push_back("-");
    const Printed piped = RunInProcess(from_input, input);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, Text(expected));
    // Standard output carries the image byte for byte, so the message has to go to standard error,
    // with "-" in place of a file name.
    EXPECT_EQ(piped.err, std::string("-: ") + kMsgFinished + "\n");
    std::vector<std::string> from_file = words;
    from_file.push_back(path);
    EXPECT_EQ(RunInProcess(from_file).out, Text(expected));
  }
  // The figures are those of the same conversion through files.
  const Printed measured = RunInProcess({"--stats", "-o", "-", "-"}, input);
  const Printed through_files = RunInProcess({"--stats", path});
  const std::string figures = Lines(through_files.out).at(1).substr(path.size());
  EXPECT_EQ(Lines(measured.err).at(1), std::string("-").append(figures));

  // When the picture is refused nothing may reach standard output, or the next program in a pipe
  // would take it for an image.
  const Printed refused = RunInProcess({"--strict", "-o", "-", "-"}, "BM not a picture");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, std::string("-: ") + kMsgCannotConvert + "\n");
  const Printed too_long = RunInProcess({"--strict", "-o", "-", "-"}, std::string(200000, 'x'));
  EXPECT_EQ(too_long.err, std::string("-: ") + kMsgCannotConvert + "\n");
  // Other bytes go to the decoder, which says why it cannot read them.
  const Printed noise = RunInProcess({"-o", "-", "-"}, std::string(5000, 'x'));
  EXPECT_EQ(noise.status, 1);
  EXPECT_EQ(noise.out, "");
  EXPECT_EQ(Lines(noise.err).at(0), std::string("-: ") + kMsgCannotConvert);
  // Without --strict a second line gives the reason, where the strict runs above print the message
  // alone.
  EXPECT_EQ(Lines(noise.err).size(), 2u) << noise.err;
}

// A picture of another kind through the pipe gives the image its file gives.
TEST(CommandScripting, StandardInputTakesPicturesOfAnyKind) {
  TempDir dir;
  RgbPicture picture{100, 60, {}};
  for (int i = 0; i < 100 * 60; ++i) {
    for (int c = 0; c < 3; ++c) picture.rgb.push_back(static_cast<uint8_t>(i * (c + 1) * 7));
  }
  const std::string png = dir.File("p.png");
  ASSERT_EQ(MessageOf(WritePng(picture, png)), "");
  const std::vector<uint8_t> bytes = ReadFile(png);
  const Printed piped = RunInProcess({"-o", "-", "-v", "--stats", "-"}, Text(bytes));
  ASSERT_EQ(piped.status, 0) << piped.err;
  const Printed from_file = RunInProcess({"--stats", png});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  // p.s12 comes from the run on the file; the piped image must equal it byte for byte.
  EXPECT_EQ(piped.out, Text(ReadFile(dir.File("p.s12"))));
  const std::vector<std::string> lines = Lines(piped.err);
  ASSERT_EQ(lines.size(), 4u) << piped.err;
  EXPECT_EQ(lines[0], std::string("-: ") + kMsgFinished);
  EXPECT_EQ(lines[1].rfind("-: " + std::to_string(bytes.size()) + " bytes in, ", 0), 0u)
      << lines[1];
  // The size of the path plus two removes the name and the ": " after it, since the two runs
  // differ only in that name.
  EXPECT_EQ(lines[2], "-: " + Lines(from_file.out).at(1).substr(png.size() + 2)) << "the fit";
  EXPECT_EQ(lines[3], "-: " + Lines(from_file.out).at(2).substr(png.size() + 2)) << "the figures";
}

TEST(CommandScripting, StreamsThatCannotWorkAreUsageErrors) {
  TempDir dir;
  const std::string a = dir.File("a.bmp");
  WriteFile(a, Picture(64, 64, 9));
  const std::vector<std::vector<std::string>> cases = {
      {"-"},                                  // no name for the image
      {"-o", dir.path(), "-"},                // nor in a folder
      {"-o", "-", a, a},                      // two images on one stream
      {"-o", "-", "--preview", a},            // no image file to preview
      {"-o", "-", "-", "-"},                  // standard input read twice
      {"--files-from", "-", "-o", "-", "-"},  // as a list and as a picture
  };
  for (const std::vector<std::string>& words : cases) {
    const Printed printed = RunInProcess(words, "");
    EXPECT_EQ(printed.status, 2) << words.back();
    EXPECT_NE(printed.err.find("usage: orvan"), std::string::npos);
    EXPECT_EQ(printed.out, "");
  }
  // a.bmp is a good picture, so a missing image shows that wrong usage is found before any
  // conversion starts.
  EXPECT_FALSE(testing::FileExists(dir.File("a.s12")));
}

TEST(CommandScripting, OutputFolderTakesTheImagesUnderTheirNames) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("in").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("other").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0755), 0);
  const std::vector<uint8_t> first = Picture(64, 64, 10);
  WriteFile(dir.File("in/x.bmp"), first);
  WriteFile(dir.File("other/x.bmp"), Picture(64, 64, 11));
  WriteFile(dir.File("in/y.bmp"), Picture(64, 64, 12));
  // in/x.bmp and other/x.bmp are different pictures in different folders, but in one output folder
  // both become x.s12. The second is refused and the run still goes on to y.bmp.
  const Printed printed = RunInProcess(
      {"-o", dir.File("out"), dir.File("in/x.bmp"), dir.File("other/x.bmp"), dir.File("in/y.bmp")});
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.out, dir.File("in/x.bmp") + ": " + kMsgFinished + "\n" + dir.File("in/y.bmp") +
                             ": " + kMsgFinished + "\n");
  EXPECT_NE(printed.err.find(dir.File("other/x.bmp") + ": "), std::string::npos);
  // Searching from position 1 skips the start of the text, so the name has to appear inside the
  // message, as the picture that took the image, and not as the refused one.
  EXPECT_NE(printed.err.find(dir.File("in/x.bmp"), 1), std::string::npos) << printed.err;
  EXPECT_EQ(ReadFile(dir.File("out/x.s12")),
            JobImage(dir, first, MakeConversionOptions(true, true, true)));
  EXPECT_TRUE(testing::FileExists(dir.File("out/y.s12")));
  EXPECT_FALSE(testing::FileExists(dir.File("in/x.s12")));
  // A folder that is not there is made; one that cannot be is the image's
  // failure, for scripts too.
  EXPECT_EQ(RunInProcess({"-o", dir.File("nowhere/yet"), dir.File("in/y.bmp")}).status, 0);
  EXPECT_EQ(ReadFile(dir.File("nowhere/yet/y.s12")), ReadFile(dir.File("out/y.s12")));
  // in/y.bmp is a regular file, so no folder can be made beneath it.
  const Printed refused =
      RunInProcess({"--json", "-o", dir.File("in/y.bmp/out"), dir.File("in/y.bmp")});
  EXPECT_EQ(refused.status, 1);
  const nlohmann::json record = nlohmann::json::parse(refused.out);
  EXPECT_EQ(record.at("outcome"), "cannot-create");
  EXPECT_EQ(record.at("message"), "cannot create the folder " + dir.File("in/y.bmp/out") + ": " +
                                      dir.File("in/y.bmp") + ": a file is in the way");
  // The record gives the path the image would have had, even though nothing was written there.
  EXPECT_EQ(record.at("output"), dir.File("in/y.bmp/out/y.s12"));
  EXPECT_EQ(record.at("ok"), false);
}

// Two pictures that would write one image: the first writes it, the second
// is refused and named with the first; one picture named twice is simply
// converted twice.
TEST(CommandScripting, TheSecondPictureForOneImageIsRefused) {
  TempDir dir;
  const std::vector<uint8_t> lower = Picture(64, 64, 13);
  WriteFile(dir.File("t.bmp"), lower);
  // The names differ only in case, so the test needs a file system that tells them apart.
  WriteFile(dir.File("t.BMP"), Picture(64, 64, 14));
  // With four threads the second picture could finish first; the refusal has to follow the order
  // of the arguments and not the timing.
  const Printed printed = RunInProcess({"--threads", "4", dir.File("t.bmp"), dir.File("t.BMP")});
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.out, dir.File("t.bmp") + ": " + kMsgFinished + "\n");
  EXPECT_EQ(printed.err, dir.File("t.BMP") + ": not converted: " + dir.File("t.bmp") +
                             " writes the same image " + dir.File("t.s12") + "\n");
  EXPECT_EQ(ReadFile(dir.File("t.s12")),
            JobImage(dir, lower, MakeConversionOptions(true, true, true)));

  // The two spellings differ as text but lead to one file, so comparing the arguments as strings
  // would wrongly refuse the second.
  const Printed twice = RunInProcess({dir.File("t.bmp"), dir.path() + "/./t.bmp"});
  EXPECT_EQ(twice.status, 0) << twice.err;
}

TEST(CommandScripting, NoClobberKeepsEveryExistingImage) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), Picture(64, 64, 15));
  WriteFile(dir.File("b.bmp"), Picture(64, 64, 16));
  WriteFile(dir.File("a.s12"), {9, 9});
  // A check that follows links would find no file behind this one and report the name as free.
  ASSERT_EQ(::symlink("gone", dir.File("b.s10").c_str()), 0);  // a dangling link is there too
  WriteFile(dir.File("c.bmp"), Picture(64, 64, 17));
  const Printed printed =
      RunInProcess({"-n", "--screen", "12", dir.File("a.bmp"), dir.File("c.bmp")});
  // Keeping an existing image is no failure, so the status stays 0, and c.bmp, which has no image
  // yet, is converted in the same run.
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.out, dir.File("a.bmp") + ": " + dir.File("a.s12") + " exists; kept as it is\n" +
                             dir.File("c.bmp") + ": " + kMsgFinished + "\n");
  EXPECT_EQ(ReadFile(dir.File("a.s12")), (std::vector<uint8_t>{9, 9}));
  EXPECT_EQ(RunInProcess({"--no-clobber", "--screen", "10", dir.File("b.bmp")}).status, 0);
  struct stat link {};
  // lstat looks at the link itself, where stat would fail on the absent target. Had an image
  // replaced the link, the mode would no longer be that of a link.
  ASSERT_EQ(::lstat(dir.File("b.s10").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

}  // namespace
}  // namespace orvan
