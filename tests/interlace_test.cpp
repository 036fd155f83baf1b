#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/fit.h"
#include "command_runner.h"
#include "conversion/job.h"
#include "conversion/stages.h"
#include "format/screen_palette.h"
#include "preview/preview_image.h"
#include "preview/screen_decoder.h"
#include "preview/screen_palette_lookup.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::MakeBmp;
using testing::MakeFlatBmp;
using testing::Printed;
using testing::ReadFile;
using testing::Rgb;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;
using Bytes = std::vector<uint8_t>;

// A picture given by screen line (top first) and column.
Bytes PictureByLine(int32_t w, int32_t h, const std::function<Rgb(int, int)>& dot) {
  return MakeBmp(w, h, [&](int y, int x) { return dot(h - 1 - y, x); });
}

// Even lines a red ramp, odd lines a blue one: every line differs from
// both of its neighbours, and each page alone is smooth.
Rgb TwoColourLines(int line, int x) {
  const auto ramp = static_cast<uint8_t>(40 + (x + line / 2) % 160);
  return (line & 1) == 0 ? Rgb{ramp, 30, 20} : Rgb{20, 40, ramp};
}

// The image of a picture as ConvertInMemory gives it, header and lines.
Bytes ConvertBytes(Bytes bmp, const ConversionOptions& options, const EncoderSettings& encoder,
                   Workspace* reused = nullptr) {
  const auto own = reused == nullptr ? std::make_unique<Workspace>() : nullptr;
  Workspace& ws = reused == nullptr ? *own : *reused;
  Bytes screen(kFrameBufferSize, 0xAA);
  ConversionReport report;
  const Status status = ConvertInMemory(ws, bmp.data(), static_cast<int32_t>(bmp.size()), options,
                                        ScreenBuffer(screen), &report, encoder);
  EXPECT_TRUE(status.ok()) << MessageOf(status);
  screen.resize(size_t{kHeaderSize} + size_t{kLineBytes} * static_cast<size_t>(report.h));
  return screen;
}

Bytes Line(const Bytes& image, int32_t line) {
  const auto at = image.begin() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line;
  return {at, at + kLineBytes};
}

// The mean of one channel over a decoded image's dots.
double MeanChannel(const Bytes& image, ScreenMode screen, int channel) {
  RgbPicture picture;
  const auto lines = static_cast<int32_t>((image.size() - kHeaderSize) / kLineBytes);
  DecodeScreenLines(image.data() + kHeaderSize, lines, screen, &picture);
  double sum = 0;
  for (size_t i = static_cast<size_t>(channel); i < picture.rgb.size(); i += 3)
    sum += picture.rgb[i];
  return sum / (static_cast<double>(picture.rgb.size()) / 3);
}

struct EncoderCase {
  const char* name;
  std::vector<std::string> words;
  EncoderSettings encoder;
};

std::vector<EncoderCase> EncoderCases() {
  EncoderSettings best;
  best.quality = EncoderQuality::kBest;
  // The standard cases are held against the plain reference: the fast
  // encoder's threads over a frame's rows give the same bytes.
  return {{"standard", {"--encoder", "fast"}, {EncoderKind::kReference, 1}},
          {"best", {"--quality", "best"}, best}};
}

TEST(InterlacedFrame, ThePagesHoldTheFramesEvenAndOddLines) {
  for (const EncoderCase& encoder : EncoderCases()) {
    for (const ScreenMode screen : kScreenModes) {
      for (const int32_t h : {424, 213}) {
        const std::string what = std::string(encoder.name) + " SCREEN " +
                                 std::to_string(ScreenNumber(screen)) + ", " + std::to_string(h) +
                                 " lines";
        TempDir dir;
        const Bytes bmp = PictureByLine(128, h, TwoColourLines);
        WriteFile(dir.File("frame.bmp"), bmp);
        std::vector<std::string> words = encoder.words;
        words.insert(words.end(), {"--lines", "424", "--screen",
                                   std::to_string(ScreenNumber(screen)), dir.File("frame.bmp")});
        const Printed o = RunInProcess(words);
        ASSERT_EQ(o.status, 0) << what << o.err;
        const std::string extension = screen == ScreenMode::kScreen10 ? ".s10" : ".s12";
        const Bytes pages[2] = {ReadFile(dir.File("frame-0" + extension)),
                                ReadFile(dir.File("frame-1" + extension))};
        EXPECT_FALSE(testing::FileExists(dir.File("frame" + extension))) << what;

        ConversionOptions options{.screen = screen};
        options.interlace = true;
        const Bytes frame = ConvertBytes(bmp, options, encoder.encoder);
        ASSERT_EQ(frame.size(), static_cast<size_t>(kHeaderSize + kLineBytes * h)) << what;
        for (int page = 0; page < 2; ++page) {
          const int32_t lines = (h + 1 - page) / 2;
          ASSERT_EQ(pages[page].size(), static_cast<size_t>(kHeaderSize + kLineBytes * lines))
              << what;
          const int32_t end = kLineBytes * lines - 1;
          EXPECT_EQ(
              Bytes(pages[page].begin(), pages[page].begin() + kHeaderSize),
              (Bytes{0xFE, 0, 0, static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8), 0, 0}))
              << what;
          bool same = true;
          for (int32_t line = 0; line < lines; ++line)
            same &= Line(pages[page], line) == Line(frame, 2 * line + page);
          EXPECT_TRUE(same) << what << ", page " << page;
        }
        // Page 0 shows the red lines, page 1 the blue ones.
        EXPECT_GT(MeanChannel(pages[0], screen, 0), MeanChannel(pages[0], screen, 2) + 40) << what;
        EXPECT_GT(MeanChannel(pages[1], screen, 2), MeanChannel(pages[1], screen, 0) + 40) << what;
      }
    }
  }
}

TEST(InterlacedFrame, IsEncodedWholeNotPageByPage) {
  // A line's neighbours are the other page's lines: the standard encoder's
  // activity sees them, and the best encoder's diffusion carries a line's
  // error into the next line of the frame. Page 0 encoded as a picture of
  // its own is another image.
  for (const EncoderCase& encoder : EncoderCases()) {
    const Bytes frame_bmp = PictureByLine(256, 424, TwoColourLines);
    const Bytes even_bmp =
        PictureByLine(256, 212, [](int line, int x) { return TwoColourLines(2 * line, x); });
    ConversionOptions options;
    options.interlace = true;
    const EncoderSettings settings =
        encoder.encoder.quality == EncoderQuality::kStandard ? EncoderSettings{} : encoder.encoder;
    const Bytes frame = ConvertBytes(frame_bmp, options, settings);
    const Bytes alone = ConvertBytes(even_bmp, ConversionOptions{}, settings);
    int differing = 0;
    for (int32_t line = 0; line < 212; ++line)
      differing += Line(frame, 2 * line) != Line(alone, line) ? 1 : 0;
    EXPECT_GT(differing, 0) << encoder.name;
  }
}

TEST(InterlacedFrame, AWorkspaceServesFramesAndScreensInAnyOrder) {
  // The planes of a screen's run are the workspace's own, those of a frame
  // another block: a run after one of the other kind must find its own.
  const Bytes screen_bmp = PictureByLine(256, 212, [](int line, int x) {
    return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(line),
               static_cast<uint8_t>((x * line) & 255)};
  });
  const Bytes frame_bmp = PictureByLine(256, 424, TwoColourLines);
  ConversionOptions frame_options;
  frame_options.interlace = true;
  for (const EncoderCase& encoder : EncoderCases()) {
    EncoderSettings settings = encoder.encoder;
    if (settings.quality == EncoderQuality::kStandard) settings = EncoderSettings{};
    const Bytes screen_fresh = ConvertBytes(screen_bmp, ConversionOptions{}, settings);
    const Bytes frame_fresh = ConvertBytes(frame_bmp, frame_options, settings);
    const auto ws = std::make_unique<Workspace>();
    EXPECT_EQ(ConvertBytes(screen_bmp, ConversionOptions{}, settings, ws.get()), screen_fresh)
        << encoder.name;
    EXPECT_EQ(ConvertBytes(frame_bmp, frame_options, settings, ws.get()), frame_fresh)
        << encoder.name;
    EXPECT_EQ(ConvertBytes(screen_bmp, ConversionOptions{}, settings, ws.get()), screen_fresh)
        << encoder.name;
    EXPECT_EQ(ConvertBytes(frame_bmp, frame_options, settings, ws.get()), frame_fresh)
        << encoder.name;
  }
}

TEST(InterlacedFrame, RefusalsSayWhyInOneLine) {
  TempDir dir;
  WriteFile(dir.File("tall.bmp"), MakeFlatBmp(256, 425, {10, 20, 30}));
  WriteFile(dir.File("frame.bmp"), MakeFlatBmp(256, 424, {10, 20, 30}));
  const Printed tall = RunInProcess({"--lines", "424", dir.File("tall.bmp")});
  EXPECT_EQ(tall.status, 1);
  EXPECT_EQ(tall.err, dir.File("tall.bmp") + ": このファイルは変換できません\n" +
                          dir.File("tall.bmp") + ": " + kTallerThanFrameReason + "\n");
  EXPECT_FALSE(testing::FileExists(dir.File("tall-0.s12")));

  const struct {
    std::vector<std::string> words;
    std::string first_line;
  } usage_errors[] = {
      {{"--lines", "424", "--strict"},
       "orvan: --lines 424: the picture is fitted to an interlaced frame, and --strict fits "
       "nothing"},
      {{"--lines", "384", "--strict"},
       "orvan: --lines 384: the picture is fitted to an interlaced frame, and --strict fits "
       "nothing"},
      {{"--lines", "424", "-o", "-"}, "orvan: --lines 424 writes two images; -o - takes one"},
  };
  for (const auto& c : usage_errors) {
    std::vector<std::string> words = c.words;
    words.push_back(dir.File("frame.bmp"));
    const Printed o = RunInProcess(words);
    EXPECT_EQ(o.status, 2) << c.first_line;
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.first_line);
    EXPECT_EQ(o.out, "");
  }
  EXPECT_FALSE(testing::FileExists(dir.File("frame-0.s12")));
}

TEST(InterlacedFrame, TheReportAndJsonNameBothPages) {
  TempDir dir;
  WriteFile(dir.File("f.bmp"), MakeFlatBmp(128, 300, {200, 100, 50}));
  const Printed text = RunInProcess({"--lines", "424", "-v", dir.File("f.bmp")});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string f = dir.File("f");
  EXPECT_NE(text.out.find(dir.File("f.bmp") + ": interlaced: page 0 (the even lines) " + f +
                          "-0.s12, page 1 (the odd lines) " + f + "-1.s12\n"),
            std::string::npos)
      << text.out;
  // Both files: 150 lines each behind a header.
  EXPECT_NE(text.out.find("76814 bytes out, 128 x 300 dots"), std::string::npos) << text.out;
  const Printed json = RunInProcess({"--lines", "424", "--json", dir.File("f.bmp")});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"output\":\"" + f + "-0.s12\",\"pages\":[\"" + f + "-0.s12\",\"" + f +
                          "-1.s12\"]"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"height\":300"), std::string::npos) << json.out;
}

TEST(InterlacedFrame, AScreensExactBmpIsFittedIntoTheFrame) {
  // Only a frame's own lines are taken as they are; a BMP the screen takes
  // as it is goes into the frame like any other picture, shown as large as
  // on the screen: each of its lines on two of the frame's.
  TempDir dir;
  WriteFile(dir.File("s.bmp"), MakeFlatBmp(256, 212, {200, 100, 50}));
  const Printed o = RunInProcess({"--lines", "424", dir.File("s.bmp")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find(dir.File("s.bmp") + ": fitted 256×212 → 256×424 on the 256×424 screen\n"),
            std::string::npos)
      << o.out;
  for (const char* page : {"s-0.s12", "s-1.s12"}) {
    EXPECT_EQ(ReadFile(dir.File(page)).size(), static_cast<size_t>(kHeaderSize + kLineBytes * 212))
        << page;
  }
  EXPECT_FALSE(testing::FileExists(dir.File("s.s12")));
}

TEST(InterlacedFrame, TheFitTakesAFramesLinesWithDotsHalfAsTall) {
  const struct {
    int32_t w, h, lines;
    bool enlarge;
    PixelAspect aspect;
    bool fitted;
    int32_t plan_w, plan_h, screen_h;
  } cases[] = {
      // A screen's picture in a frame keeps the size it shows on a screen,
      // without enlarging: its rows take two frame lines each.
      {256, 212, 424, false, {1, 1}, true, 256, 424, 424},
      {128, 106, 424, false, {1, 1}, true, 128, 212, 424},
      {100, 50, 212, false, {1, 1}, true, 100, 50, 212},
      {100, 50, 424, false, {1, 1}, true, 100, 100, 424},
      {256, 212, 424, false, {2, 1}, true, 128, 424, 424},
      {200, 100, 424, false, {1, 1}, true, 200, 200, 424},
      {256, 212, 424, true, {1, 1}, true, 256, 424, 424},
      {512, 424, 424, false, {1, 1}, true, 256, 424, 424},
      {512, 424, 384, false, {1, 1}, true, 232, 384, 384},
      // Frame sizes are taken as they are, at 424 lines or 384.
      {256, 424, 424, false, {1, 1}, false, 256, 424, 424},
      {64, 213, 384, false, {1, 1}, false, 64, 213, 213},
      // Dots twice as wide as tall on a frame are square there.
      {1024, 424, 424, false, {1, 2}, true, 256, 106, 424},
      // One line too many for a frame: fitted like any other.
      {256, 425, 424, false, {1, 1}, true, 128, 424, 424},
      // A screen's lines keep today's plans.
      {256, 424, 212, false, {1, 1}, true, 128, 212, 212},
  };
  for (const auto& c : cases) {
    FitSettings settings;
    settings.lines = c.lines;
    settings.enlarge = c.enlarge;
    settings.aspect = c.aspect;
    const FitPlan plan = PlanFit(c.w, c.h, settings);
    const std::string what =
        std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.lines);
    EXPECT_EQ(plan.fitted, c.fitted) << what;
    EXPECT_EQ(plan.w, c.plan_w) << what;
    EXPECT_EQ(plan.h, c.plan_h) << what;
    EXPECT_EQ(plan.screen_h, c.screen_h) << what;
  }
  // Stretched, too, a screen's picture fills a frame without enlarging.
  FitSettings stretch;
  stretch.mode = FitMode::kStretch;
  stretch.lines = 424;
  const FitPlan plan = PlanFit(256, 212, stretch);
  EXPECT_EQ(plan.w, 256);
  EXPECT_EQ(plan.h, 424);
}

TEST(InterlacedPreview, ThePagesAreShownAsOneFrame) {
  for (const ScreenMode screen : kScreenModes) {
    TempDir dir;
    const Bytes bmp = PictureByLine(256, 301, TwoColourLines);
    WriteFile(dir.File("p.bmp"), bmp);
    const std::string number = std::to_string(ScreenNumber(screen));
    ASSERT_EQ(RunInProcess({"--lines", "424", "--screen", number, dir.File("p.bmp")}).status, 0);
    const std::string page0 = dir.File("p-0.s" + number);
    const Printed o = RunInProcess({"preview", page0});
    ASSERT_EQ(o.status, 0) << o.err;

    ConversionOptions options{.screen = screen};
    options.interlace = true;
    const Bytes frame = ConvertBytes(bmp, options, EncoderSettings{});
    RgbPicture expected;
    DecodeScreenLines(frame.data() + kHeaderSize, 301, screen, &expected);
    Bytes png;
    ASSERT_EQ(EncodePng(expected, "-", &png).error, PreviewError::kNone);
    EXPECT_EQ(ReadFile(page0 + ".png"), png) << number;
  }
}

TEST(InterlacedPreview, PageOneIsFoundBesidePageZeroAlone) {
  const struct {
    const char* path;
    const char* second;
    const char* frame;  // the frame's name, which its palette file takes
  } cases[] = {
      {"dir/a-0.s12", "dir/a-1.s12", "dir/a.s12"},
      {"a-0.S10", "a-1.S10", "a.S10"},
      {"-0.s12", "", ""},
      {"a-1.s12", "", ""},
      {"a0.s12", "", ""},
      {"a-0.s11", "", ""},
      {"a-0.png", "", ""},
      {"a.s12", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecondPagePath(c.path), c.second) << c.path;
    EXPECT_EQ(FrameImagePath(c.path), c.frame) << c.path;
  }
}

TEST(InterlacedPreview, PagesOfDifferentFramesAreRefused) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(256, 212, {1, 2, 3}));
  WriteFile(dir.File("b.bmp"), MakeFlatBmp(256, 100, {1, 2, 3}));
  ASSERT_EQ(RunInProcess({"-q", dir.File("a.bmp"), dir.File("b.bmp")}).status, 0);
  std::rename(dir.File("a.s12").c_str(), dir.File("x-0.s12").c_str());
  std::rename(dir.File("b.s12").c_str(), dir.File("x-1.s12").c_str());
  RgbPicture picture;
  const PreviewResult result =
      LoadShownPicture(dir.File("x-0.s12"), ScreenMode::kScreen12, &picture);
  EXPECT_EQ(result.error, PreviewError::kPagesUnpaired);
  EXPECT_EQ(result.about, dir.File("x-1.s12"));
  EXPECT_EQ(MessageOf(result),
            "not an interlaced pair: page 0 has 212 lines and page 1 100; page 0 has as many lines "
            "as page 1, or one more");
  // Page 0 without a page 1 is shown alone.
  std::remove(dir.File("x-1.s12").c_str());
  EXPECT_EQ(LoadShownPicture(dir.File("x-0.s12"), ScreenMode::kScreen12, &picture).error,
            PreviewError::kNone);
  EXPECT_EQ(picture.h, 212);
}

// Greys, which YJK shows only roughly in SCREEN 10, beside saturated edges:
// the top half's greys are dark and the bottom half's light, so a palette
// fitted to part of the frame lacks the other part's.
Rgb GreysAndEdges(int line, int x) {
  const auto grey = static_cast<uint8_t>((line < 212 ? 20 : 150) + (x / 8 + line / 16) % 7 * 12);
  if ((x / 4 + line / 3) % 5 == 0) return (line & 1) == 0 ? Rgb{230, 20, 40} : Rgb{20, 60, 230};
  return Rgb{grey, grey, grey};
}

bool HasPaletteDots(const Bytes& lines, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if ((lines[i] & 8) != 0) return true;
  }
  return false;
}

// A frame with palette dots has one palette for both pages, fitted over
// the whole frame: NAME.pal named once, or each page a whole image with the
// same palette. The preview pairs the pages and shows them in it, and every
// thread count, with diffusion along the frame's lines or without, gives
// the same files.
TEST(InterlacedPaletteDots, BothPagesShowTheFramesOnePalette) {
  const Bytes bmp = PictureByLine(256, 424, GreysAndEdges);
  for (const bool in_image : {false, true}) {
    for (const char* dither : {"0.5", "0"}) {
      Bytes first_run[3];
      for (const char* threads : {"1", "4", "15"}) {
        const std::string what = std::string(in_image ? "in the image" : "beside") + ", dither " +
                                 dither + ", threads " + threads;
        TempDir dir;
        WriteFile(dir.File("f.bmp"), bmp);
        std::vector<std::string> words = {
            "--lines",        "424",      "--quality", "best",      "--screen", "10",
            "--palette-dots", "--dither", dither,      "--threads", threads,    "--json",
            dir.File("f.bmp")};
        if (in_image) words.insert(words.begin(), "--palette-in-image");
        const Printed o = RunInProcess(words);
        ASSERT_EQ(o.status, 0) << what << o.err;
        for (const char* alone : {"f-0.pal", "f-1.pal", "f.s10"})
          EXPECT_FALSE(testing::FileExists(dir.File(alone))) << what << ": " << alone;
        const Bytes pages[2] = {ReadFile(dir.File("f-0.s10")), ReadFile(dir.File("f-1.s10"))};
        ScreenPalette palette;
        const size_t named = o.out.find("\"palette\":");
        if (in_image) {
          EXPECT_FALSE(testing::FileExists(dir.File("f.pal"))) << what;
          EXPECT_EQ(named, std::string::npos) << what << o.out;
          ScreenPalette second;
          for (int page = 0; page < 2; ++page) {
            ASSERT_EQ(
                ReadWholeImagePalette(pages[page].data(), static_cast<int64_t>(pages[page].size()),
                                      page == 0 ? &palette : &second),
                PaletteFileError::kNone)
                << what << ", page " << page;
          }
          EXPECT_TRUE(palette == second) << what;
        } else {
          EXPECT_NE(o.out.find("\"palette\":\"" + dir.File("f.pal") + "\""), std::string::npos)
              << what << o.out;
          EXPECT_EQ(o.out.find("\"palette\":", named + 1), std::string::npos) << what << o.out;
          const Bytes file = ReadFile(dir.File("f.pal"));
          ASSERT_EQ(ReadPaletteFile(file.data(), static_cast<int64_t>(file.size()), &palette),
                    PaletteFileError::kNone)
              << what;
        }
        // Palette dots in both pages and in both halves of the frame: the
        // palette serves all of it.
        const size_t half = size_t{kHeaderSize} + size_t{kLineBytes} * 106;
        for (int page = 0; page < 2; ++page) {
          EXPECT_TRUE(HasPaletteDots(pages[page], kHeaderSize, half)) << what << ", page " << page;
          EXPECT_TRUE(HasPaletteDots(pages[page], half, half + size_t{kLineBytes} * 106))
              << what << ", page " << page;
        }
        // The preview: the frame's lines in the frame's palette.
        RgbPicture shown;
        ASSERT_EQ(LoadShownPicture(dir.File("f-0.s10"), ScreenMode::kScreen10, &shown).error,
                  PreviewError::kNone)
            << what;
        RgbPicture page_shown[2];
        for (int page = 0; page < 2; ++page) {
          DecodeScreenLines(pages[page].data() + kHeaderSize, 212, ScreenMode::kScreen10,
                            &page_shown[page], &palette);
        }
        RgbPicture expected;
        ASSERT_TRUE(InterleavePages(page_shown[0], page_shown[1], &expected));
        EXPECT_EQ(shown.h, 424) << what;
        EXPECT_TRUE(shown.rgb == expected.rgb) << what;
        if (first_run[0].empty()) {
          first_run[0] = pages[0];
          first_run[1] = pages[1];
          if (!in_image) first_run[2] = ReadFile(dir.File("f.pal"));
        } else {
          EXPECT_TRUE(first_run[0] == pages[0] && first_run[1] == pages[1]) << what;
          if (!in_image) {
            EXPECT_TRUE(first_run[2] == ReadFile(dir.File("f.pal"))) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvan
