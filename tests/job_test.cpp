/*
 * Pins down what a conversion shows from outside: the options, the names derived from paths, the
 * exact bytes of the image, and the status and report a run ends with. The option and path tests
 * come first and touch no disk; the later ones send BMPs from a temporary folder through Convert
 * and judge the text, the report and the bytes left behind. They share a fixture whose workspace
 * lives for one whole test, so leftovers of an earlier run can show up in a later one. Expected
 * bytes are either worked out from the format or taken from another run that has to agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "conversion/job.h"
#include "format/accepted_bmp.h"
#include "format/path_text.h"
#include "job_runner.h"
#include "output/screen_file.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::ConvertFileText;
using testing::FileExists;
using testing::MakeBmp;
using testing::MakeFlatBmp;
using testing::ReadFile;
using testing::Request;
using testing::Rgb;
using testing::TempDir;
using testing::WriteFile;

// The flags are, in order, SCREEN 12 rather than SCREEN 10, halftone, and the BSAVE header, so the
// default image ends in ".s12" and starts with the 7 header bytes. Tests that skip those bytes by
// hand depend on the third flag staying true.
const ConversionOptions kDefaults = MakeConversionOptions(true, true, true);

// The same seed gives the same picture on any platform: the sequence of mt19937 is fixed by the
// standard, and the braces of Rgb make the three draws happen left to right. Each cast keeps the
// low 8 bits of its draw.
std::vector<uint8_t> Noise(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  return MakeBmp(w, h, [&rng](int, int) {
    return Rgb{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
               static_cast<uint8_t>(rng())};
  });
}

// GoogleTest builds a new fixture for each test, so the workspace and the folder are shared by the
// runs inside one test but not between tests.
class Job : public ::testing::Test {
 protected:
  // The buffer count is checked with EXPECT, not ASSERT, so a leak is reported and the text still
  // reaches the caller. Tests that need a report, picture settings or another workspace call
  // ConvertFileText themselves and skip this check.
  std::string Run(const std::string& path, const ConversionOptions& options = kDefaults) {
    std::string text = ConvertFileText(*ws, path, Request(options));
    EXPECT_EQ(ws->Registry.count(), 0) << "every buffer is released when the run ends";
    return text;
  }
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
  TempDir dir;
};

TEST(ConversionOptionsTest, FromTheDialogButtons) {
  const ConversionOptions s10 = MakeConversionOptions(false, false, false);
  EXPECT_EQ(s10.screen, ScreenMode::kScreen10);
  // 30 is 31 with its lowest bit cleared, so the two modes differ in whether that bit of the
  // masked value can be set.
  EXPECT_EQ(YMask(s10.screen), 30);
  EXPECT_EQ(s10.halftone, 0);
  EXPECT_EQ(s10.bsave_header, 0);
  EXPECT_EQ(kDefaults.screen, ScreenMode::kScreen12);
  EXPECT_EQ(YMask(kDefaults.screen), 31);
  EXPECT_EQ(kDefaults.halftone, 1);
  EXPECT_EQ(kDefaults.bsave_header, 1);
}

TEST(PathText, TrimAndSuffixRules) {
  // Only the ASCII white space at the end goes. The three bytes of a full-width space are kept,
  // and the suffix test below then refuses such a name.
  EXPECT_EQ(TrimTrailingWhiteSpace("a.bmp \t\r\n\v\f"), "a.bmp");
  EXPECT_EQ(TrimTrailingWhiteSpace("  a.bmp"), "  a.bmp") << "leading blanks stay";
  EXPECT_EQ(TrimTrailingWhiteSpace("a.bmp\xE3\x80\x80"), "a.bmp\xE3\x80\x80") << "full-width space "
                                                                                 "stays";
  // The suffix is compared without regard to case and must be the very end of the text: "a.bmpx"
  // fails, while a bare ".bmp" passes although nothing stands before the dot. HasBmpSuffix does
  // not trim, so a caller has to do that first.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"a.bmp", true},   {"A.BMP", true},
               {"x.Bmp", true},   {".bmp", true},
               {"", false},       {"a.png", false},
               {"a.bm", false},   {"bmp", false},
               {"a.bmpx", false}, {"a.bmp\xE3\x80\x80", false}};
  for (const auto& c : cases) EXPECT_EQ(HasBmpSuffix(c.text), c.ok) << c.text;
}

// The folder and the base name keep their case and their UTF-8 bytes; just the extension changes,
// and the new one is in lower case whatever the old one was.
TEST(ScreenImageName, ReplacesTheExtensionBytes) {
  EXPECT_EQ(MakeScreenImageName("dir/Pic.BMP", ScreenMode::kScreen12), "dir/Pic.s12");
  EXPECT_EQ(MakeScreenImageName("dir/Pic.bMp", ScreenMode::kScreen10), "dir/Pic.s10");
  EXPECT_EQ(MakeScreenImageName("\xE7\x94\xBB\xE5\x83\x8F.bmp", ScreenMode::kScreen12),
            "\xE7\x94\xBB\xE5\x83\x8F.s12");
}

TEST(ScreenImageName, AnyExtensionReplacedAndAnotherFolder) {
  struct Case {
    const char* source;
    ScreenMode screen;
    const char* dir;
    const char* image;
  };
  // A dot counts as the start of an extension only inside the last name and not as its first
  // character: "a.b/photo" and "dir/.hidden" have none, so ".s12" is appended. An empty folder
  // means beside the source, and "out/" gains no second slash.
  const Case cases[] = {
      {"dir/Pic.BMP", ScreenMode::kScreen12, "", "dir/Pic.s12"},
      {"dir/photo.jpeg", ScreenMode::kScreen12, "", "dir/photo.s12"},
      {"dir/photo.JPG", ScreenMode::kScreen10, "", "dir/photo.s10"},
      {"a.b/photo", ScreenMode::kScreen12, "", "a.b/photo.s12"},
      {"dir/.hidden", ScreenMode::kScreen12, "", "dir/.hidden.s12"},
      {"dir/Pic.bmp", ScreenMode::kScreen12, "out", "out/Pic.s12"},
      {"dir/photo.png", ScreenMode::kScreen10, "out/", "out/photo.s10"},
      {"photo.png", ScreenMode::kScreen12, "/tmp/x", "/tmp/x/photo.s12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScreenImagePath(c.source, c.screen, c.dir), c.image) << c.source;
}

// A backslash ends a folder on Windows and is a character of the name on
// POSIX systems; so does a drive ("C:") on Windows when no separator follows.
TEST(ScreenImageName, FolderPartEndsWhereTheSystemSays) {
  struct Case {
    const char* source;
    // A reference, not a copy, because the failure text below tells the two rule sets apart by
    // address.
    const PathRules& rules;
    const char* dir;
    const char* image;
  };
  const PathRules& win = kWindowsPathRules;
  const PathRules& posix = kPosixPathRules;
  // The same text can split differently. "pics.d\photo" under Windows rules is the name "photo" in
  // a folder, giving "pics.d\photo.s12"; under POSIX rules it is one name whose last dot follows
  // "pics", giving "pics.s12". A drive is a letter, so "1:a.bmp" stays whole. A Windows folder of
  // "D:" is joined without a separator, since "D:/" would mean the root of the drive and not its
  // current folder.
  const Case cases[] = {
      {"pics\\a.bmp", win, "out\\", "out\\a.s12"},
      {"pics\\a.bmp", win, "out", "out/a.s12"},
      {"pics\\a.bmp", win, "", "pics\\a.s12"},
      {"pics\\a.bmp", posix, "out/", "out/pics\\a.s12"},
      {"pics\\a.bmp", posix, "out", "out/pics\\a.s12"},
      {"pics/a.bmp", win, "out/", "out/a.s12"},
      {"a/b\\c.png", win, "out", "out/c.s12"},
      {"a/b\\c.png", posix, "out", "out/b\\c.s12"},
      {"a\\b/c.png", win, "out", "out/c.s12"},
      {"C:\\pics\\photo.png", win, "", "C:\\pics\\photo.s12"},
      {"C:\\pics\\photo.png", win, "D:\\", "D:\\photo.s12"},
      {"C:a.bmp", win, "out", "out/a.s12"},
      {"C:a.bmp", win, "", "C:a.s12"},
      {"C:a.bmp", posix, "out", "out/C:a.s12"},
      {"C:x/y.bmp", win, "out", "out/y.s12"},
      {"z:.hidden", win, "out", "out/.hidden.s12"},
      {"1:a.bmp", win, "out", "out/1:a.s12"},
      {"pics\\a.bmp", win, "D:", "D:a.s12"},
      {"pics/a.bmp", posix, "D:", "D:/a.s12"},
      {"pics/a.bmp", posix, "out\\", "out\\/a.s12"},
      {"pics.d\\photo", win, "", "pics.d\\photo.s12"},
      {"pics.d\\photo", posix, "", "pics.s12"},
      {"dir\\.hidden", win, "", "dir\\.hidden.s12"},
      {"dir\\photo.JPG", win, "", "dir\\photo.s12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScreenImagePath(c.source, ScreenMode::kScreen12, c.dir, c.rules), c.image)
        << c.source << " into '" << c.dir << "', " << (&c.rules == &win ? "Windows" : "POSIX");
  }
}

// The output folder changes where the image goes and nothing in its bytes, and PlannedImagePath
// must foretell the path the run reports.
TEST_F(Job, WritesIntoTheOutputFolder) {
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {10, 20, 30}));
  testing::MakeFolder(dir.File("out"));
  PictureSettings picture;
  picture.output_dir = dir.File("out");
  ConversionReport report;
  ASSERT_EQ(ConvertFileText(*ws, dir.File("a.bmp"), Request(kDefaults, EncoderSettings{}, picture),
                            &report),
            kMsgFinished);
  EXPECT_EQ(report.output_path, dir.File("out/a.s12"));
  EXPECT_EQ(PlannedImagePath(dir.File("a.bmp"), kDefaults, picture), report.output_path);
  // Has to come before the Run below, which uses no output folder and so creates this very file.
  EXPECT_FALSE(FileExists(dir.File("a.s12")));
  const std::vector<uint8_t> moved = ReadFile(dir.File("out/a.s12"));
  ASSERT_EQ(Run(dir.File("a.bmp")), kMsgFinished);
  EXPECT_EQ(moved, ReadFile(dir.File("a.s12")));
  // A folder that does not exist is not made on the way; the run ends as one whose output cannot
  // be created.
  picture.output_dir = dir.File("missing");
  EXPECT_TRUE(testing::IsCannotCreate(
      ConvertFileText(*ws, dir.File("a.bmp"), Request(kDefaults, EncoderSettings{}, picture))));
}

// The rows share one workspace, so the good pictures at the end also show that the refused ones
// before them left it usable.
TEST_F(Job, EndsWithTheMessageOfItsCause) {
  WriteFile(dir.File("good.bmp"), MakeFlatBmp(64, 64, {10, 20, 30}));
  WriteFile(dir.File("wide.bmp"), MakeFlatBmp(320, 240, {1, 2, 3}));
  WriteFile(dir.File("empty.bmp"), {});
  // 25 bytes end inside the 54 bytes that precede the pixels in these BMPs, so this is a file with
  // a truncated header, unlike the empty one.
  WriteFile(dir.File("short.bmp"), std::vector<uint8_t>(25, 0x40));
  testing::MakeFolder(dir.File("folder.bmp"));
#ifdef _WIN32
  // The Windows file layer words its reasons as the POSIX one's C library.
  const char* const not_a_folder = "Not a directory";
  const char* const a_folder = "Is a directory";
#else
  // Taken from the C library instead of being spelled out, because its wording differs between
  // systems.
  const char* const not_a_folder = std::strerror(ENOTDIR);
  const char* const a_folder = std::strerror(EISDIR);
#endif
  // Rows without a third value keep the null reason and expect the bare message. The last row
  // swaps the ending of "good.BMP" for "bmp" plus a blank and a tab, so it names good.bmp only
  // once the end is trimmed.
  const struct {
    std::string path;
    Outcome outcome;
    const char* reason = nullptr;
  } cases[] = {
      {"", Outcome::kSpecifyBmp},
      {dir.File("good.png"), Outcome::kSpecifyBmp},
      {dir.File("good.bm"), Outcome::kSpecifyBmp},
      {dir.File("good.bmp\xE3\x80\x80"), Outcome::kSpecifyBmp},
      {dir.File("missing.bmp"), Outcome::kFileNotFound},
      {dir.File("no-such-folder/a.bmp"), Outcome::kFileNotFound},
      // With the system's reason: a file used as a folder, and a folder.
      {dir.File("good.bmp/a.bmp"), Outcome::kCannotOpen, not_a_folder},
      {dir.File("folder.bmp"), Outcome::kCannotOpen, a_folder},
      {dir.File("wide.bmp"), Outcome::kCannotConvert},
      {dir.File("empty.bmp"), Outcome::kCannotConvert},
      {dir.File("short.bmp"), Outcome::kCannotConvert},
      {dir.File("good.bmp"), Outcome::kFinished},
      {dir.File("good.BMP").substr(0, dir.File("good.BMP").size() - 3) + "bmp \t",
       Outcome::kFinished},
  };
  for (const auto& c : cases) {
    ConversionReport report;
    const std::string text = c.reason != nullptr
                                 ? std::string(MessageOf(c.outcome)) + kReasonSeparator + c.reason
                                 : std::string(MessageOf(c.outcome));
    EXPECT_EQ(ConvertFileText(*ws, c.path, Request(kDefaults), &report), text)
        << "path '" << c.path << "'";
    EXPECT_EQ(report.outcome, c.outcome) << "path '" << c.path << "'";
    // The report holds the trimmed path, the one actually opened, not the text the caller passed.
    EXPECT_EQ(report.source_path, TrimTrailingWhiteSpace(c.path));
    // Empty even for the two rows with a system reason: failing to open the source does not fill
    // this field.
    EXPECT_TRUE(report.error_path.empty());
    if (c.outcome == Outcome::kFinished) {
      // The untrimmed path goes in here, so planning a name has to trim just as the run does.
      EXPECT_EQ(report.output_path, PlannedImagePath(c.path, kDefaults))
          << "path '" << c.path << "'";
    }
  }
}

// Asked to, the report keeps what a preview and the figures need: the
// source's own colours before the stages quantise them, top line first, and
// the lines as written.
TEST_F(Job, KeepsThePixelsAndTheLinesWhenAsked) {
  // The three channels follow different formulas, so swapped colours, columns or rows show up. The
  // largest values are 253, 191 and 63, so nothing wraps in a byte.
  const std::vector<uint8_t> bmp = MakeBmp(64, 64, [](int y, int x) {
    return Rgb{static_cast<uint8_t>(4 * x + 1), static_cast<uint8_t>(3 * y + 2),
               static_cast<uint8_t>(x ^ y)};
  });
  WriteFile(dir.File("a.bmp"), bmp);
  PictureSettings picture;
  ConversionReport report;
  ASSERT_EQ(ConvertFileText(*ws, dir.File("a.bmp"), Request(kDefaults, EncoderSettings{}, picture),
                            &report),
            kMsgFinished);
  // Keeping the pixels is off unless asked for, so an ordinary run leaves both vectors empty.
  EXPECT_TRUE(report.picture_rgb.empty());
  EXPECT_TRUE(report.screen_lines.empty());

  picture.keep_pixels = true;
  ASSERT_EQ(ConvertFileText(*ws, dir.File("a.bmp"), Request(kDefaults, EncoderSettings{}, picture),
                            &report),
            kMsgFinished);
  ASSERT_EQ(report.picture_rgb.size(), 64u * 64u * 3u);
  for (const int y : {0, 17, 63}) {  // file rows; the report's line 63 - y
    for (const int x : {0, 5, 63}) {
      // The file stores its bottom line first, the report its top line first. For y = 17 and x = 5
      // the report's line is 46, so kept is (46 * 64 + 5) * 3 = 8847, while stored is 54 + (17 *
      // 64 + 5) * 3 = 3333. A row takes 192 bytes, a multiple of 4, so there is no row padding to
      // count.
      const size_t kept = (static_cast<size_t>(63 - y) * 64 + x) * 3;
      const size_t stored = 54 + (static_cast<size_t>(y) * 64 + x) * 3;
      // The file keeps a pixel as blue, green, red and the report as red, green, blue, hence the
      // crossed offsets.
      EXPECT_EQ(report.picture_rgb[kept], bmp[stored + 2]) << y << "," << x;
      EXPECT_EQ(report.picture_rgb[kept + 1], bmp[stored + 1]) << y << "," << x;
      EXPECT_EQ(report.picture_rgb[kept + 2], bmp[stored]) << y << "," << x;
    }
  }
  const std::vector<uint8_t> file = ReadFile(report.output_path);
  // The kept lines are the file without its header, so they can be compared only after kHeaderSize
  // bytes are skipped.
  EXPECT_EQ(report.screen_lines, std::vector<uint8_t>(file.begin() + kHeaderSize, file.end()));
}

// The length must match exactly: one extra byte is enough to refuse the picture, and the refusal
// comes before an output file is created.
TEST_F(Job, RefusedPictureWritesNothing) {
  std::vector<uint8_t> bmp = MakeFlatBmp(64, 64, {1, 2, 3});
  bmp.push_back(0);  // one byte too long
  WriteFile(dir.File("long.bmp"), bmp);
  EXPECT_EQ(Run(dir.File("long.bmp")), kMsgCannotConvert);
  EXPECT_FALSE(FileExists(dir.File("long.s12")));
  EXPECT_EQ(ReadFile(dir.File("long.bmp")), bmp) << "the source is never changed";
}

TEST_F(Job, FileLengthsHeaderAndName) {
  // The length is 256 bytes a line plus 7 with the header: 256 * 64 = 16384 and 16391, 256 * 212 =
  // 54272 and 54279. Two rows share each suffix, which is why a pass ends by deleting its image.
  const struct {
    int h;
    int bsave;
    ScreenMode screen;
    size_t length;
    const char* suffix;
  } cases[] = {{64, 1, ScreenMode::kScreen12, 16391, "s12"},
               {64, 0, ScreenMode::kScreen10, 16384, "s10"},
               {212, 1, ScreenMode::kScreen10, 54279, "s10"},
               {212, 0, ScreenMode::kScreen12, 54272, "s12"}};
  for (const auto& c : cases) {
    // White is needed here: the check below tells picture from padding by non-zero bytes, and a
    // black dot encodes to zero.
    WriteFile(dir.File("Pic.BMP"), MakeFlatBmp(64, c.h, {255, 255, 255}));
    ASSERT_EQ(Run(dir.File("Pic.BMP  "),
                  MakeConversionOptions(c.screen == ScreenMode::kScreen12, true, c.bsave != 0)),
              kMsgFinished);
    const std::vector<uint8_t> file = ReadFile(dir.File(std::string("Pic.") + c.suffix));
    ASSERT_EQ(file.size(), c.length) << c.h << " " << c.bsave;
    const size_t data = c.bsave ? 7 : 0;
    if (c.bsave) {
      // The header carries the offset of the last data byte, low byte first. For 64 lines that is
      // 16383, 0x3FFF, stored as FF 3F; for 212 lines it is 54271, 0xD3FF, stored as FF D3.
      const int end = 256 * c.h - 1;
      EXPECT_EQ((std::vector<uint8_t>(file.begin(), file.begin() + 7)),
                (std::vector<uint8_t>{0xFE, 0, 0, static_cast<uint8_t>(end & 0xFF),
                                      static_cast<uint8_t>(end >> 8), 0, 0}));
    }
    // Every line is 256 bytes: 64 encoded dots, then zeros.
    for (int line = 0; line < c.h; ++line) {
      for (int x = 0; x < 256; ++x) {
        const uint8_t dot = file[data + 256 * static_cast<size_t>(line) + x];
        ASSERT_EQ(dot != 0, x < 64) << "line " << line << " x " << x;
      }
    }
    ::unlink(dir.File(std::string("Pic.") + c.suffix).c_str());
  }
}

TEST_F(Job, BlackPictureGivesHeaderAndZeros) {
  WriteFile(dir.File("black.bmp"), MakeFlatBmp(64, 64, {0, 0, 0}));
  ASSERT_EQ(Run(dir.File("black.bmp")), kMsgFinished);
  // 7 header bytes and 64 lines of 256. Apart from the first byte, only the end offset 16383, as
  // FF 3F at positions 3 and 4, is not zero.
  std::vector<uint8_t> expected(16391, 0);
  expected[0] = 0xFE;
  expected[3] = 0xFF;
  expected[4] = 0x3F;
  EXPECT_EQ(ReadFile(dir.File("black.s12")), expected);
}

// The second image is 7 bytes shorter than the one it replaces. Writing over the old file without
// cutting it would leave 16391 bytes with a stale tail, which the size check catches.
TEST_F(Job, ReplacingWithoutHeaderLeavesTheShorterFile) {
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {200, 100, 50}));
  ASSERT_EQ(Run(dir.File("a.bmp"), MakeConversionOptions(true, true, true)), kMsgFinished);
  const std::vector<uint8_t> with_header = ReadFile(dir.File("a.s12"));
  ASSERT_EQ(Run(dir.File("a.bmp"), MakeConversionOptions(true, true, false)), kMsgFinished);
  const std::vector<uint8_t> without = ReadFile(dir.File("a.s12"));
  EXPECT_EQ(without.size(), 16384u);
  EXPECT_EQ(without, std::vector<uint8_t>(with_header.begin() + 7, with_header.end()));
}

TEST_F(Job, OutputThatCannotBeCreated) {
  WriteFile(dir.File("ro.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  // Five bytes that no image could equal, so a partial write or a truncation would be noticed.
  const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
  WriteFile(dir.File("ro.s12"), old);
  testing::MakeReadOnly(dir.File("ro.s12"));
  ConversionReport report;
  EXPECT_TRUE(testing::IsCannotCreate(
      ConvertFileText(*ws, dir.File("ro.bmp"), Request(kDefaults), &report)));
  EXPECT_EQ(report.outcome, Outcome::kCannotCreate);
  EXPECT_EQ(ReadFile(dir.File("ro.s12")), old) << "a read-only file stays as it was, also for root";

  testing::MakeFolder(dir.File("out.s12"));
  WriteFile(dir.File("out.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  EXPECT_TRUE(testing::IsCannotCreate(Run(dir.File("out.bmp")))) << "a folder of the output name";
}

// The two runs differ in size, mode and halftone, so a plane or table that a run fails to reset
// would change the second image. A workspace that has never run supplies the comparison.
TEST_F(Job, RunsInARowEqualFreshRuns) {
  // A large flat picture dirties every plane first; then a small busy one.
  const std::vector<uint8_t> big = MakeFlatBmp(128, 96, {90, 60, 30});
  const std::vector<uint8_t> small = Noise(64, 64, 5);
  WriteFile(dir.File("big.bmp"), big);
  WriteFile(dir.File("small.bmp"), small);
  const ConversionOptions second = MakeConversionOptions(false, true, true);

  ASSERT_EQ(Run(dir.File("big.bmp"), MakeConversionOptions(true, false, true)), kMsgFinished);
  ASSERT_EQ(Run(dir.File("small.bmp"), second), kMsgFinished);
  // Read now, because the fresh run below writes to the same name.
  const std::vector<uint8_t> after_big = ReadFile(dir.File("small.s10"));

  auto fresh = std::make_unique<Workspace>();
  ASSERT_EQ(ConvertFileText(*fresh, dir.File("small.bmp"), Request(second)), kMsgFinished);
  EXPECT_EQ(ReadFile(dir.File("small.s10")), after_big);
}

TEST_F(Job, TwoWorkspacesOnTwoThreadsDoNotMeet) {
  WriteFile(dir.File("p.bmp"), Noise(64, 64, 1));
  WriteFile(dir.File("q.bmp"), Noise(64, 64, 2));
  auto a = std::make_unique<Workspace>();
  auto b = std::make_unique<Workspace>();
  // One workspace makes both reference images in turn, before any thread starts. The two jobs
  // differ in source, mode and output name, so during the rounds they share no file and any
  // difference points to shared state in the code.
  ASSERT_EQ(ConvertFileText(*a, dir.File("p.bmp"), Request(kDefaults)), kMsgFinished);
  ASSERT_EQ(
      ConvertFileText(*a, dir.File("q.bmp"), Request(MakeConversionOptions(false, false, true))),
      kMsgFinished);
  const std::vector<uint8_t> p = ReadFile(dir.File("p.s12"));
  const std::vector<uint8_t> q = ReadFile(dir.File("q.s10"));

  for (int round = 0; round < 3; ++round) {
    // Each thread writes only its own string, and both are read after the joins. The texts matter
    // as much as the bytes: a run that failed early would leave the previous image in place, and
    // that would still match.
    std::string ta, tb;
    std::thread first([&] { ta = ConvertFileText(*a, dir.File("p.bmp"), Request(kDefaults)); });
    std::thread second([&] {
      tb = ConvertFileText(*b, dir.File("q.bmp"),
                           Request(MakeConversionOptions(false, false, true)));
    });
    first.join();
    second.join();
    EXPECT_EQ(ta, kMsgFinished);
    EXPECT_EQ(tb, kMsgFinished);
    EXPECT_EQ(ReadFile(dir.File("p.s12")), p);
    EXPECT_EQ(ReadFile(dir.File("q.s10")), q);
  }
}

// Width and height differ so that swapping them shows, and black is encoded exactly, so the error
// is 0 and not merely small.
TEST_F(Job, ReportsSizeErrorAndOutput) {
  WriteFile(dir.File("r.bmp"), MakeFlatBmp(128, 100, {0, 0, 0}));
  ConversionReport report;
  ASSERT_EQ(ConvertFileText(*ws, dir.File("r.bmp"), Request(kDefaults), &report), kMsgFinished);
  EXPECT_EQ(report.w, 128);
  EXPECT_EQ(report.h, 100);
  EXPECT_EQ(report.weighted_error, 0);
  EXPECT_EQ(report.output_path, dir.File("r.s12"));
}

// Every source with every sink gives the file-to-file run's image, under the
// name each sink gives it; the bytes read are reported.
TEST_F(Job, EveryEndGivesTheSameImage) {
  const std::vector<uint8_t> bmp = Noise(96, 72, 7);
  WriteFile(dir.File("n.bmp"), bmp);
  for (const ConversionOptions& options : {kDefaults, MakeConversionOptions(false, false, false)}) {
    SCOPED_TRACE(options.bsave_header != 0 ? "S12 with the header" : "S10 without it");
    ASSERT_EQ(Run(dir.File("n.bmp"), options), kMsgFinished);
    const std::string image_path = PlannedImagePath(dir.File("n.bmp"), options);
    // The reference is read before the loops, which delete this file ahead of each combination so
    // that an old image cannot pass for a new one.
    const std::vector<uint8_t> expected = ReadFile(image_path);
    for (int from = 0; from < 3; ++from) {
      for (int to = 0; to < 3; ++to) {
        // Indexing the literal picks a letter for the trace: f for file, s for stream, m for
        // memory.
        SCOPED_TRACE(std::string("source ") + "fsm"[from] + ", sink " + "fsm"[to]);
        ::unlink(image_path.c_str());
        // The sources and sinks are built anew for each combination, since a run uses up the input
        // stream and fills the output ones. Stream and memory get the file's path as their name,
        // so the same image name is planned for all three.
        FileSource file(dir.File("n.bmp"));
        std::istringstream in(std::string(bmp.begin(), bmp.end()));
        StreamSource stream(in, dir.File("n.bmp"));
        MemorySource memory(bmp.data(), static_cast<int32_t>(bmp.size()), dir.File("n.bmp"));
        PictureSource* sources[] = {&file, &stream, &memory};
        FileSink file_sink;
        std::ostringstream out;
        StreamSink stream_sink(out);
        MemorySink memory_sink;
        ImageSink* sinks[] = {&file_sink, &stream_sink, &memory_sink};
        ConversionReport report;
        const Status status = Convert(*ws, Request(options), *sources[from], *sinks[to], &report);
        ASSERT_TRUE(status.ok()) << MessageOf(status);
        EXPECT_EQ(ws->Registry.count(), 0);
        EXPECT_EQ(report.source_length, static_cast<int64_t>(bmp.size()));
        const std::string streamed = out.str();
        // The image file is read only when the file sink was used; for the other two it has been
        // deleted and is not written again.
        const std::vector<uint8_t> got[] = {to == 0 ? ReadFile(image_path) : std::vector<uint8_t>(),
                                            std::vector<uint8_t>(streamed.begin(), streamed.end()),
                                            memory_sink.bytes()};
        EXPECT_EQ(got[to], expected);
        // Just the file sink keeps the planned path; the stream sink reports "-" and the memory
        // sink an empty name.
        const std::string names[] = {image_path, "-", ""};
        EXPECT_EQ(report.output_path, names[to]);
      }
    }
  }
}

// A source that cannot give its picture or a sink that cannot take the image
// ends the run in its status, about its file, with every buffer released;
// a refused picture never reaches the sink.
class CountingSink final : public ImageSink {
 public:
  explicit CountingSink(Status answer) : answer_(std::move(answer)) {}
  // Passes the planned name on unchanged, as a sink that writes to that file would.
  std::string Destination(const std::string& planned) const override { return planned; }
  // Ignores the bytes and gives the same answer at each call; the count tells whether the run got
  // as far as writing.
  Status Write(const std::string& /*destination*/, const uint8_t* /*data*/,
               int32_t /*count*/) override {
    ++writes;
    return answer_;
  }
  int writes = 0;

 private:
  Status answer_;
};

// Every read of it fails, as a stream whose device does.
class FailingBuffer final : public std::streambuf {
 protected:
  // The input functions of std::istream catch what a buffer throws and set badbit, rethrowing only
  // if the stream's exception mask asks for it. The reader therefore meets a failed stream and not
  // an exception.
  int_type underflow() override { throw std::runtime_error("the device is gone"); }
};

TEST_F(Job, AFailingEndEndsTheRunInItsStatus) {
  const std::vector<uint8_t> bmp = MakeFlatBmp(64, 64, {200, 100, 50});
  WriteFile(dir.File("f.bmp"), bmp);
  WriteFile(dir.File("f.png"), bmp);
  // One byte over the limit, the smallest length that has to be refused for its size.
  const std::vector<uint8_t> too_long(static_cast<size_t>(kMaxSourceLength) + 1, 'B');
  // Carries a path that differs from the planned one, so the test can see that the sink's own path
  // reaches both the status and the report.
  const Status disk_full{Outcome::kCannotCreate, "No space left on device", "elsewhere.s12"};
  struct Case {
    const char* what;
    // A factory and not a ready source: the cases are copied into the vector from an initializer
    // list, which a unique_ptr member would not allow.
    std::function<std::unique_ptr<PictureSource>()> source;
    Status sink_answer;
    Outcome outcome;
    std::string error_path;
    int writes;
  };
  // The buffer, both streams and too_long are declared ahead of the cases because the sources made
  // from them refer to them while the loop runs. Each stream serves one case only, as reading uses
  // it up.
  FailingBuffer failing;
  std::istream failing_in(&failing);
  std::istringstream long_in(std::string(too_long.begin(), too_long.end()));
  // One write is expected where the picture is good and the sink answers with a failure, and none
  // where the source fails or is refused. A stream without a name is reported as "-". The f.png
  // row holds a valid BMP, so it is refused for its name alone.
  const std::vector<Case> cases = {
      {"the sink's system failure", [&] { return std::make_unique<FileSource>(dir.File("f.bmp")); },
       disk_full, Outcome::kCannotCreate, "elsewhere.s12", 1},
      {"the sink's refusal", [&] { return std::make_unique<FileSource>(dir.File("f.bmp")); },
       Failed(Outcome::kCannotCreate, "read-only"), Outcome::kCannotCreate, "", 1},
      {"a stream that fails", [&] { return std::make_unique<StreamSource>(failing_in); }, Status{},
       Outcome::kReadError, "-", 0},
      {"a stream longer than any picture", [&] { return std::make_unique<StreamSource>(long_in); },
       Status{}, Outcome::kCannotConvert, "", 0},
      {"bytes longer than any picture",
       [&] {
         return std::make_unique<MemorySource>(too_long.data(),
                                               static_cast<int32_t>(too_long.size()));
       },
       Status{}, Outcome::kCannotConvert, "", 0},
      {"bytes of no picture", [&] { return std::make_unique<MemorySource>(too_long.data(), 100); },
       Status{}, Outcome::kCannotConvert, "", 0},
      {"no BMP's name", [&] { return std::make_unique<FileSource>(dir.File("f.png")); }, Status{},
       Outcome::kSpecifyBmp, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PictureSource> source = c.source();
    CountingSink sink(c.sink_answer);
    ConversionReport report;
    const Status status = Convert(*ws, Request(kDefaults), *source, sink, &report);
    EXPECT_EQ(status.outcome, c.outcome) << MessageOf(status);
    EXPECT_EQ(status.path, c.error_path);
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.error_path, c.error_path);
    EXPECT_EQ(sink.writes, c.writes);
    // The reason for these failures travels in the status; this field of the report stays empty
    // for all of them.
    EXPECT_TRUE(report.why.empty()) << report.why;
    EXPECT_EQ(ws->Registry.count(), 0);
  }
}

}  // namespace
}  // namespace orvan
