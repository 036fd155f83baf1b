#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/source_image.h"
#include "cli/cli.h"
#include "conversion/job.h"
#include "conversion/stages.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/palette.h"
#include "encoder/standard/scoring.h"
#include "format/screen_palette.h"
#include "job_runner.h"
#include "preview/preview_image.h"
#include "preview/screen_decoder.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::ConvertFileText;
using testing::MakeBmp;
using testing::MakeFlatBmp;
using testing::ReadFile;
using testing::Request;
using testing::Rgb;
using testing::TempDir;
using testing::WriteFile;

// A 5-bit channel as an emulator at gamma 1.0 shows it.
uint8_t Eight(int32_t c5) { return static_cast<uint8_t>(c5 * 255 / 31); }

struct Dot {
  int r;
  int g;
  int b;
  bool operator==(const Dot&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Dot& d) {
  return os << '(' << d.r << ", " << d.g << ", " << d.b << ')';
}

Dot DotAt(const RgbPicture& p, int x, int line) {
  const uint8_t* d = p.rgb.data() + (static_cast<size_t>(line) * p.w + x) * 3;
  return Dot{d[0], d[1], d[2]};
}

struct PngPicture {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> rgb;
};

// Read back with libpng itself, so that the file is judged by a PNG reader
// and not by our writer's own idea of PNG.
bool ReadPng(const std::string& path, PngPicture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  out->w = static_cast<int>(image.width);
  out->h = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

int RunOrvan(const std::vector<std::string>& args, std::string* out_text = nullptr,
             std::string* err_text = nullptr) {
  std::vector<const char*> argv{"orvan"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  if (out_text != nullptr) *out_text = out.str();
  if (err_text != nullptr) *err_text = err.str();
  return status;
}

// ---------------------------------------------------------------------------
// Decoding rule

TEST(YjkDecoding, ChannelExpansionFollowsTheDacSteps) {
  const int expected[][2] = {{0, 0},  {1, 8},    {2, 16},   {3, 24},   {4, 32},
                             {5, 41}, {15, 123}, {16, 131}, {30, 246}, {31, 255}};
  for (const auto& e : expected) EXPECT_EQ(ExpandChannel(e[0]), e[1]) << "c=" << e[0];
}

// Groups worked out by hand from the V9958 rule, in both screen modes.
TEST(YjkDecoding, KnownGroupsDecodeToTheirColours) {
  const struct {
    uint8_t bytes[4];
    ScreenMode screen;
    Dot dots[4];
  } cases[] = {
      // Levels 8, J = 24, K = -8: red clamps at 31, blue (40 - 48 + 8 + 2) / 4 = 0.
      {{0x40, 0x47, 0x40, 0x43},
       ScreenMode::kScreen12,
       {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 0}}},
      // Level 31, J = K = 0: blue (155 + 2) / 4 = 39 clamps to 31.
      {{0xF8, 0xF8, 0xF8, 0xF8},
       ScreenMode::kScreen12,
       {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
      // SCREEN 10 white: Y 30, J = K = 8.
      {{0xF0, 0xF1, 0xF0, 0xF1},
       ScreenMode::kScreen10,
       {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}},
      // Level 14, J = 2, K = 1: (16, 15, 67 / 4 = 16).
      {{0x71, 0x70, 0x72, 0x70},
       ScreenMode::kScreen12,
       {{131, 123, 131}, {131, 123, 131}, {131, 123, 131}, {131, 123, 131}}},
      // Levels 13 and 14, J = K = 2: (15, 15, 61 / 4 = 15) and (16, 16, 66 / 4 = 16).
      {{0x6A, 0x70, 0x6A, 0x70},
       ScreenMode::kScreen12,
       {{123, 123, 123}, {131, 131, 131}, {123, 123, 123}, {131, 131, 131}}},
      // Level 0, J = K = -8: red and green clamp at 0, blue (16 + 8 + 2) / 4 = 6.
      {{0x00, 0x07, 0x00, 0x07},
       ScreenMode::kScreen12,
       {{0, 0, 49}, {0, 0, 49}, {0, 0, 49}, {0, 0, 49}}},
      // Level 31, J = K = -32: blue (155 + 64 + 32 + 2) / 4 = 63 clamps to 31.
      {{0xF8, 0xFC, 0xF8, 0xFC},
       ScreenMode::kScreen12,
       {{0, 0, 255}, {0, 0, 255}, {0, 0, 255}, {0, 0, 255}}},
      // Level 0, J = K = 31: blue (-62 - 31 + 2) / 4 is negative and becomes 0.
      {{0x07, 0x03, 0x07, 0x03},
       ScreenMode::kScreen12,
       {{255, 255, 0}, {255, 255, 0}, {255, 255, 0}, {255, 255, 0}}},
      // SCREEN 12 reads bit 3 as the lowest bit of Y: levels 17, 4, 8, 31, J = K = 0.
      {{0x88, 0x20, 0x40, 0xF8},
       ScreenMode::kScreen12,
       {{139, 139, 172}, {32, 32, 41}, {65, 65, 82}, {255, 255, 255}}},
      // SCREEN 10: attribute dots in palette colours 8 (medium red, 7,1,1)
      // and 15 (white); the others Y 4 and 8 with J = K = 0.
      {{0x88, 0x20, 0x40, 0xF8},
       ScreenMode::kScreen10,
       {{255, 32, 32}, {32, 32, 41}, {65, 65, 82}, {255, 255, 255}}},
      // An attribute dot's low bits still carry chroma: K = 7 from byte 0
      // (palette colour 0, black); dot 2 is Y 8, J 0: (8, 15, 35 / 4 = 8).
      {{0x0F, 0x00, 0x40, 0x40},
       ScreenMode::kScreen10,
       {{0, 0, 0}, {0, 57, 0}, {65, 123, 65}, {65, 123, 65}}},
      // SCREEN 10 drops the low bit of the level: 0x48 without bit 3 set is
      // impossible, so take 0x50 (Y 10) and 0x58 (attribute, colour 5: 2,3,7).
      {{0x50, 0x58, 0x50, 0x50},
       ScreenMode::kScreen10,
       {{82, 82, 106}, {74, 106, 255}, {82, 82, 106}, {82, 82, 106}}},
  };
  for (const auto& c : cases) {
    RgbPicture picture;
    std::vector<uint8_t> line(kLineBytes, 0);
    std::copy(c.bytes, c.bytes + 4, line.begin());
    DecodeScreenLines(line.data(), 1, c.screen, &picture);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(DotAt(picture, p, 0), c.dots[p])
          << "bytes " << std::hex << int(c.bytes[0]) << ' ' << int(c.bytes[1]) << ' '
          << int(c.bytes[2]) << ' ' << int(c.bytes[3]) << std::dec << " dot " << p << " SCREEN "
          << ScreenNumber(c.screen);
    }
  }
}

// The 3-bit palette levels reach the DAC as 0, 4, 9, 13, 18, 22, 27, 31.
TEST(YjkDecoding, DefaultPaletteColoursOnTheDacScale) {
  const struct {
    int n;
    Rgb5 c;
  } cases[] = {{1, {0, 0, 0}},    {2, {4, 27, 4}},    {4, {4, 4, 31}},
               {7, {9, 27, 31}},  {9, {31, 13, 13}},  {11, {27, 27, 18}},
               {13, {27, 9, 22}}, {14, {22, 22, 22}}, {15, {31, 31, 31}}};
  for (const auto& c : cases) {
    const Rgb5 got = DefaultPaletteColour(c.n);
    EXPECT_EQ(got.r, c.c.r) << c.n;
    EXPECT_EQ(got.g, c.c.g) << c.n;
    EXPECT_EQ(got.b, c.c.b) << c.n;
  }
}

// Every colour the encoder can choose comes back exactly: pack each (J, K)
// and level of the candidate palette as the encoder packs it, decode, and
// compare on the palette's own 0..248 scale.
TEST(YjkDecoding, DecoderInvertsTheCandidatePalette) {
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  for (const ScreenMode screen : kScreenModes) {
    BuildCandidatePalette(*ws, {.screen = screen});
    // SCREEN 10 levels are always even: the encoder never picks an odd one.
    const int step = screen == ScreenMode::kScreen10 ? 2 : 1;
    int mismatches = 0;
    for (int c = 0; c < kCandidateCount; ++c) {
      const JKPair jk = ws->JKList[c];
      for (int i = 0; i < kLevelCount; i += step) {
        // Four different levels, so that each dot is checked with its own Y.
        const int32_t levels[4] = {i, (i + 8) & 31, (i + 16) & 31, (i + 24) & 31};
        uint8_t bytes[4];
        PackBlock(levels, jk.j, jk.k, bytes);
        Rgb5 dots[4];
        DecodeYjkGroup(bytes, screen, dots);
        for (int p = 0; p < 4; ++p) {
          const PaletteEntry& e = ws->CandidatePalette[c][levels[p]];
          if (dots[p].r * 8 != e.r || dots[p].g * 8 != e.g || dots[p].b * 8 != e.b) {
            if (++mismatches <= 5) {
              ADD_FAILURE() << "SCREEN " << ScreenNumber(screen) << " c=" << c << " J=" << jk.j
                            << " K=" << jk.k << " level=" << levels[p] << ": decoded ("
                            << dots[p].r * 8 << ", " << dots[p].g * 8 << ", " << dots[p].b * 8
                            << "), palette (" << e.r << ", " << e.g << ", " << e.b << ")";
            }
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "SCREEN " << ScreenNumber(screen);
  }
}

// ---------------------------------------------------------------------------
// Screen image files

TEST(ScreenLayout, HeaderAndHeightFromTheLength) {
  // `sized`: the length alone allows a screen image (judged before reading).
  const struct {
    int64_t length;
    uint8_t first;
    bool sized;
    bool ok;
    int h;
    int offset;
  } cases[] = {
      {16384, 0x00, true, true, 64, 0},
      {16384, 0xFE, true, true, 64, 0},  // bare, even if it starts 0xFE
      {16391, 0xFE, true, true, 64, 7},
      {16391, 0x00, true, false, 0, 0},  // a header length needs 0xFE
      {54272, 0x3C, true, true, 212, 0},
      {54279, 0xFE, true, true, 212, 7},
      {54279, 0xFD, true, false, 0, 0},
      {256, 0x00, true, true, 1, 0},
      {263, 0xFE, true, true, 1, 7},
      {0, 0x00, false, false, 0, 0},
      {7, 0xFE, false, false, 0, 0},
      {16385, 0x00, false, false, 0, 0},
      {16390, 0xFE, false, false, 0, 0},
      {16392, 0xFE, false, false, 0, 0},
      {54528, 0x00, false, false, 0, 0},
      {54535, 0xFE, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.length) + 1, 0);
    bytes[0] = c.first;
    EXPECT_EQ(IsScreenImageLength(c.length), c.sized) << c.length;
    ScreenLayout layout;
    ASSERT_EQ(FindScreenLayout(bytes.data(), c.length, &layout), c.ok) << c.length;
    if (!c.ok) continue;
    EXPECT_EQ(layout.h, c.h) << c.length;
    EXPECT_EQ(layout.data_offset, c.offset) << c.length;
  }
}

// Line L holds level L mod 32 in every dot (J = K = 0): the grey of each line
// shows whether the lines start where they should, header or not.
std::vector<uint8_t> GreyLines(int h) {
  std::vector<uint8_t> lines(static_cast<size_t>(256) * h);
  for (int line = 0; line < h; ++line) {
    for (int x = 0; x < 256; ++x)
      lines[static_cast<size_t>(line) * 256 + x] = static_cast<uint8_t>((line % 32) << 3);
  }
  return lines;
}

TEST(ScreenLayout, FilesOf64And212LinesDecodeLineByLine) {
  TempDir dir;
  for (const int h : {64, 212}) {
    for (const bool header : {false, true}) {
      std::vector<uint8_t> file = GreyLines(h);
      if (header) {
        const int end = 256 * h - 1;
        const std::vector<uint8_t> bsave{
            0xFE, 0, 0, static_cast<uint8_t>(end & 0xFF), static_cast<uint8_t>(end >> 8), 0, 0};
        file.insert(file.begin(), bsave.begin(), bsave.end());
      }
      const std::string path = dir.File("grey.s12");
      WriteFile(path, file);
      RgbPicture picture;
      ASSERT_EQ(MessageOf(LoadScreenPreview(path, ScreenMode::kScreen12, &picture)), "")
          << h << ' ' << header;
      ASSERT_EQ(picture.w, 256);
      ASSERT_EQ(picture.h, h);
      int wrong = 0;
      for (int line = 0; line < h; ++line) {
        const int y = line % 32;
        const Dot want{Eight(y), Eight(y), Eight(std::min((5 * y + 2) / 4, 31))};
        for (int x = 0; x < 256; ++x) {
          if (DotAt(picture, x, line) != want && ++wrong <= 3) {
            ADD_FAILURE() << "h=" << h << " header=" << header << " line " << line << " dot " << x
                          << ": " << DotAt(picture, x, line) << " want " << want;
          }
        }
      }
    }
  }
}

TEST(ScreenLayout, WrongLengthsAreRefusedWithTheirSize) {
  TempDir dir;
  const struct {
    size_t length;
    uint8_t first;
    const char* says;
  } cases[] = {
      {16385, 0xFE, "16385 bytes"},
      {16391, 0x00, "first byte is not 0xFE"},
      {54535, 0xFE, "54535 bytes"},
      {0, 0x00, "0 bytes"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.length, 0);
    if (c.length > 0) bytes[0] = c.first;
    const std::string path = dir.File("bad.s12");
    WriteFile(path, bytes);
    RgbPicture picture;
    const std::string text = MessageOf(LoadScreenPreview(path, ScreenMode::kScreen12, &picture));
    EXPECT_NE(text.find("not a screen image"), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;

    std::string err;
    EXPECT_EQ(RunOrvan({"preview", path}, nullptr, &err), 1) << c.length;
    EXPECT_NE(err.find("not a screen image"), std::string::npos) << err;
    EXPECT_FALSE(testing::FileExists(path + ".png")) << c.length;
  }
  RgbPicture picture;
  EXPECT_EQ(MessageOf(LoadScreenPreview(dir.File("missing.s12"), ScreenMode::kScreen12, &picture)),
            kMsgFileNotFound);
}

// ---------------------------------------------------------------------------
// Round trip through the encoder

// The colour the encoder chose for every dot, found by the encoder's own
// search rule (strictly smaller total wins, earlier candidate on ties) and
// read from the candidate palette, never from the decoder.
std::vector<Dot> ChosenColours(const std::vector<uint8_t>& bmp, ScreenMode screen, int halftone,
                               int32_t* w_out, int32_t* h_out) {
  auto ws = std::make_unique<Workspace>();
  std::vector<uint8_t> source = bmp;
  PictureSize size;
  EXPECT_TRUE(AcceptSourceImage(source.data(), static_cast<int32_t>(source.size()), &size));
  AnalysePicture(*ws, source.data(), size,
                 MakeConversionOptions(screen == ScreenMode::kScreen12, halftone != 0, true));
  std::vector<Dot> chosen(static_cast<size_t>(size.w) * size.h);
  const uint8_t* cursor = source.data() + kPixelOffset;
  for (int32_t y = 0; y < size.h; ++y) {
    const int32_t line = size.h - 1 - y;
    for (int32_t x0 = 0; x0 < size.w; x0 += 4) {
      Block block;
      GatherBlock(*ws, y, x0, cursor, halftone, block);
      int32_t best = kNoBest;
      int best_c = -1;
      int32_t levels[4] = {};
      for (int c = 0; c < kCandidateCount; ++c) {
        const int32_t total = ScoreCandidate(*ws, block, c, best, screen);
        if (total < best) {
          best = total;
          best_c = c;
          std::copy(block.candidate_levels, block.candidate_levels + 4, levels);
        }
      }
      for (int p = 0; p < 4; ++p) {
        const PaletteEntry& e = ws->CandidatePalette[best_c][levels[p]];
        chosen[static_cast<size_t>(line) * size.w + x0 + p] =
            Dot{Eight(e.r / 8), Eight(e.g / 8), Eight(e.b / 8)};
      }
    }
  }
  *w_out = size.w;
  *h_out = size.h;
  return chosen;
}

// Smooth gradients (paired for intermediate colours) beside busy stripes.
std::vector<uint8_t> TestPicture(int32_t w, int32_t h) {
  return MakeBmp(w, h, [w, h](int y, int x) {
    if (x < w / 2) {
      return Rgb{static_cast<uint8_t>(255 * x / w), static_cast<uint8_t>(255 * y / h),
                 static_cast<uint8_t>(90 + (x + y) % 40)};
    }
    const bool stripe = ((x / 3) + (y / 2)) % 2 == 0;
    return stripe ? Rgb{230, 40, static_cast<uint8_t>(4 * y)}
                  : Rgb{20, static_cast<uint8_t>(3 * x), 200};
  });
}

TEST(RoundTrip, PreviewShowsTheColourTheEncoderChoseForEachDot) {
  const struct {
    int32_t w;
    int32_t h;
    ScreenMode screen;
    int halftone;
    int bsave;
  } cases[] = {{64, 64, ScreenMode::kScreen12, 1, 1},
               {64, 64, ScreenMode::kScreen10, 1, 0},
               {128, 64, ScreenMode::kScreen10, 0, 1}};
  TempDir dir;
  for (const auto& c : cases) {
    const std::vector<uint8_t> bmp = TestPicture(c.w, c.h);
    const std::string path = dir.File("round.bmp");
    WriteFile(path, bmp);
    auto ws = std::make_unique<Workspace>();
    ConversionReport report;
    ASSERT_EQ(ConvertFileText(*ws, path,
                              Request(MakeConversionOptions(c.screen == ScreenMode::kScreen12,
                                                            c.halftone != 0, c.bsave != 0)),
                              &report),
              kMsgFinished);
    RgbPicture preview;
    ASSERT_EQ(MessageOf(LoadScreenPreview(report.output_path, c.screen, &preview)), "");
    int32_t w = 0;
    int32_t h = 0;
    const std::vector<Dot> chosen = ChosenColours(bmp, c.screen, c.halftone, &w, &h);
    ASSERT_EQ(preview.h, h);
    int wrong = 0;
    for (int32_t line = 0; line < h; ++line) {
      for (int32_t x = 0; x < 256; ++x) {
        // Right of the picture the lines are zero bytes: black dots.
        const Dot want = x < w ? chosen[static_cast<size_t>(line) * w + x] : Dot{0, 0, 0};
        if (DotAt(preview, x, line) != want && ++wrong <= 3) {
          ADD_FAILURE() << c.w << 'x' << c.h << " SCREEN " << ScreenNumber(c.screen)
                        << " halftone=" << c.halftone << " line " << line << " dot " << x << ": "
                        << DotAt(preview, x, line) << " want " << want;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// PNG files

TEST(PngFile, WrittenPictureReadsBackDotForDot) {
  TempDir dir;
  RgbPicture picture;
  picture.w = 7;
  picture.h = 3;
  for (int i = 0; i < picture.w * picture.h * 3; ++i) {
    picture.rgb.push_back(static_cast<uint8_t>(i * 37 + 11));
  }
  const std::string path = dir.File("dots.png");
  ASSERT_EQ(MessageOf(WritePng(picture, path)), "");
  PngPicture back;
  ASSERT_TRUE(ReadPng(path, &back));
  EXPECT_EQ(back.w, 7);
  EXPECT_EQ(back.h, 3);
  EXPECT_EQ(back.rgb, picture.rgb);

  // A read-only file stays as it is, as for every file we write.
  testing::WriteFile(dir.File("locked.png"), {1, 2, 3});
  testing::MakeReadOnly(dir.File("locked.png"));
  EXPECT_TRUE(testing::IsCannotCreate(MessageOf(WritePng(picture, dir.File("locked.png")))));
  EXPECT_EQ(ReadFile(dir.File("locked.png")), (std::vector<uint8_t>{1, 2, 3}));
}

// The front ends branch on the cause and name the file it gives, so each
// cause must come back as its own type, about the right file; the texts
// themselves are checked by the tests above.
TEST(PreviewErrors, EachCauseHasItsTypeAndItsFile) {
  TempDir dir;
  WriteFile(dir.File("grey.s12"), GreyLines(64));
  WriteFile(dir.File("short.s12"), std::vector<uint8_t>(16385, 0));
  WriteFile(dir.File("unmarked.s12"), std::vector<uint8_t>(16391, 0));
  WriteFile(dir.File("locked.png"), {1, 2, 3});
  testing::MakeReadOnly(dir.File("locked.png"));
  RgbPicture picture;
  const RgbPicture no_dots;
  const struct {
    const char* what;
    PreviewResult got;
    PreviewError error;
    Outcome file;
    int64_t length;
    std::string about;
  } cases[] = {
      {"missing", LoadScreenPreview(dir.File("missing.s12"), ScreenMode::kScreen12, &picture),
       PreviewError::kFileRefused, Outcome::kFileNotFound, 0, dir.File("missing.s12")},
      {"short", LoadScreenPreview(dir.File("short.s12"), ScreenMode::kScreen12, &picture),
       PreviewError::kNotScreenLength, Outcome::kFinished, 16385, dir.File("short.s12")},
      {"unmarked",
       WriteScreenPreview(dir.File("unmarked.s12"), ScreenMode::kScreen12, 1, dir.File("u.png")),
       PreviewError::kNoBsaveMark, Outcome::kFinished, 16391, dir.File("unmarked.s12")},
      {"locked",
       WriteScreenPreview(dir.File("grey.s12"), ScreenMode::kScreen12, 1, dir.File("locked.png")),
       PreviewError::kFileRefused, Outcome::kCannotCreate, 0, dir.File("locked.png")},
      {"no dots", WritePng(no_dots, dir.File("empty.png")), PreviewError::kCannotEncodePng,
       Outcome::kFinished, 0, dir.File("empty.png")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.error, c.error) << c.what << ": " << MessageOf(c.got);
    EXPECT_EQ(c.got.file.outcome, c.file) << c.what;
    EXPECT_EQ(c.got.length, c.length) << c.what;
    EXPECT_EQ(c.got.about, c.about) << c.what;
  }
  EXPECT_FALSE(cases[3].got.file.reason.empty()) << "the system's reason for the locked file";
  EXPECT_EQ(MessageOf(cases[4].got).rfind("cannot encode PNG: ", 0), 0u) << MessageOf(cases[4].got);
  EXPECT_FALSE(cases[4].got.reason.empty()) << "libpng's own message";
  EXPECT_FALSE(testing::FileExists(dir.File("empty.png")));
  EXPECT_FALSE(testing::FileExists(dir.File("u.png")));
}

// An all-grey SCREEN 12 file whose dot 0 of line 0 is an attribute-looking
// byte: how the PNG shows it tells which screen mode decoded it.
std::vector<uint8_t> MarkedScreen(int h) {
  std::vector<uint8_t> lines = GreyLines(h);
  lines[0] = 0x88;  // SCREEN 12: level 17 grey; SCREEN 10: palette colour 8, medium red
  return lines;
}

TEST(PreviewCommand, WritesThePngBesideTheFileInTheModeOfItsName) {
  TempDir dir;
  WriteFile(dir.File("a.s12"), MarkedScreen(64));
  WriteFile(dir.File("b.S10"), MarkedScreen(64));
  // Its palette dots' palette beside it: colours 2 and 8 of the MSX2 one.
  ScreenPalette palette;
  palette.entry[2] = PaletteColour{1, 6, 1};
  palette.entry[8] = PaletteColour{7, 1, 1};
  std::vector<uint8_t> palette_file(kPaletteFileLength);
  WritePaletteFile(palette, palette_file.data());
  WriteFile(dir.File("b.pal"), palette_file);
  std::string out;
  ASSERT_EQ(RunOrvan({"preview", dir.File("a.s12"), dir.File("b.S10")}, &out), 0);
  EXPECT_NE(out.find(dir.File("a.s12.png")), std::string::npos) << out;

  PngPicture s12;
  ASSERT_TRUE(ReadPng(dir.File("a.s12.png"), &s12));
  ASSERT_EQ(s12.w, 256);
  ASSERT_EQ(s12.h, 64);
  EXPECT_EQ(s12.rgb[0], 139);  // level 17: 17 x 255 / 31
  EXPECT_EQ(s12.rgb[2], 172);  // blue (85 + 2) / 4 = 21
  PngPicture s10;
  ASSERT_TRUE(ReadPng(dir.File("b.S10.png"), &s10));
  EXPECT_EQ((std::vector<int>{s10.rgb[0], s10.rgb[1], s10.rgb[2]}),
            (std::vector<int>{255, 32, 32}));
  // Line 5 holds 0x28: level 5 in SCREEN 12, in SCREEN 10 an attribute dot
  // of palette colour 2 (medium green, 1,6,1); line 4 (0x20) is Y 4 in both.
  const size_t at = size_t{5} * 256 * 3;
  EXPECT_EQ((std::vector<int>{s12.rgb[at], s12.rgb[at + 1], s12.rgb[at + 2]}),
            (std::vector<int>{Eight(5), Eight(5), Eight(6)}));
  EXPECT_EQ((std::vector<int>{s10.rgb[at], s10.rgb[at + 1], s10.rgb[at + 2]}),
            (std::vector<int>{32, 222, 32}));
  const size_t four = size_t{4} * 256 * 3;
  EXPECT_EQ(s10.rgb[four], s12.rgb[four]);
  EXPECT_EQ(s10.rgb[four], Eight(4));

  // --screen overrides the name (and --palette names the palette, which
  // no a.pal beside it holds).
  ASSERT_EQ(RunOrvan({"preview", "--screen", "10", "--palette", dir.File("b.pal"), "-o",
                      dir.File("forced.png"), dir.File("a.s12")}),
            0);
  PngPicture forced;
  ASSERT_TRUE(ReadPng(dir.File("forced.png"), &forced));
  EXPECT_EQ(forced.rgb, s10.rgb);
}

TEST(PreviewCommand, ScaleRepeatsEveryDotIntoASquare) {
  TempDir dir;
  WriteFile(dir.File("s.s12"), MarkedScreen(212));
  ASSERT_EQ(RunOrvan({"preview", dir.File("s.s12"), "-o", dir.File("one.png")}), 0);
  ASSERT_EQ(RunOrvan({"preview", "--scale", "2", dir.File("s.s12"), "-o", dir.File("two.png")}), 0);
  PngPicture one;
  PngPicture two;
  ASSERT_TRUE(ReadPng(dir.File("one.png"), &one));
  ASSERT_TRUE(ReadPng(dir.File("two.png"), &two));
  ASSERT_EQ(one.w, 256);
  ASSERT_EQ(one.h, 212);
  ASSERT_EQ(two.w, 512);
  ASSERT_EQ(two.h, 424);
  int wrong = 0;
  for (int y = 0; y < 424; ++y) {
    for (int x = 0; x < 512; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        if (two.rgb[(static_cast<size_t>(y) * 512 + x) * 3 + ch] !=
                one.rgb[(static_cast<size_t>(y / 2) * 256 + x / 2) * 3 + ch] &&
            ++wrong <= 3) {
          ADD_FAILURE() << "dot " << x << ", " << y;
        }
      }
    }
  }
}

TEST(PreviewCommand, UsageErrors) {
  TempDir dir;
  WriteFile(dir.File("a.s12"), GreyLines(64));
  const std::vector<std::vector<std::string>> cases = {
      {"preview"},
      {"preview", "-o", dir.File("x.png"), dir.File("a.s12"), dir.File("a.s12")},
      {"preview", "--scale", "0", dir.File("a.s12")},
      {"preview", "--scale", "5", dir.File("a.s12")},
      {"preview", "--screen", "11", dir.File("a.s12")},
      {"--scale", "9", "--preview", dir.File("a.bmp")},
  };
  for (const auto& args : cases) {
    std::string err;
    EXPECT_EQ(RunOrvan(args, nullptr, &err), 2) << args.back();
    EXPECT_NE(err.find("usage"), std::string::npos) << err;
  }
  EXPECT_FALSE(testing::FileExists(dir.File("x.png")));
}

// ---------------------------------------------------------------------------
// Quality figures

TEST(Psnr, MeanSquareOverTheSourceDotsOnly) {
  RgbPicture source{2, 1, {10, 20, 30, 40, 50, 60}};
  // Wider than the source: the dots right of it do not count.
  RgbPicture preview{4, 1, {10, 20, 30, 40, 50, 70, 255, 255, 255, 0, 0, 0}};
  // One channel off by 10: mean square 100 / 6.
  EXPECT_NEAR(PeakSignalToNoise(source, preview), 10.0 * std::log10(255.0 * 255.0 * 6.0 / 100.0),
              1e-9);
  preview.rgb[5] = 60;
  EXPECT_EQ(PeakSignalToNoise(source, preview), std::numeric_limits<double>::infinity());
}

// Flat grey 128 in SCREEN 12 without intermediate colours encodes every
// block as J = 2, K = 1, level 14, shown as (131, 123, 131): errors 3, 5, 3.
TEST(Psnr, ConvertStatsOnAFlatGrey) {
  TempDir dir;
  const std::string path = dir.File("grey.bmp");
  WriteFile(path, MakeFlatBmp(64, 64, Rgb{128, 128, 128}));
  auto ws = std::make_unique<Workspace>();
  ConversionReport report;
  ASSERT_EQ(ConvertFileText(*ws, path, Request(MakeConversionOptions(true, false, true)), &report),
            kMsgFinished);

  std::string out;
  ASSERT_EQ(RunOrvan({"convert", "--halftone", "off", "--stats", "--preview", path}, &out), 0);
  const double psnr = 10.0 * std::log10(255.0 * 255.0 / ((9.0 + 25.0 + 9.0) / 3.0));  // 36.57
  char expected[64];
  std::snprintf(expected, sizeof expected, "PSNR %.2f dB, weighted error %lld", psnr,
                static_cast<long long>(report.weighted_error));
  EXPECT_NE(out.find(expected), std::string::npos) << out << "\nwant " << expected;
  EXPECT_GT(report.weighted_error, 0);

  PngPicture png;
  ASSERT_TRUE(ReadPng(dir.File("grey.s12.png"), &png));
  ASSERT_EQ(png.w, 256);
  ASSERT_EQ(png.h, 64);
  EXPECT_EQ((std::vector<int>{png.rgb[0], png.rgb[1], png.rgb[2]}),
            (std::vector<int>{131, 123, 131}));
  const size_t right = size_t{63 * 256 + 255} * 3;  // beyond the 64 dots of the picture: black
  EXPECT_EQ((std::vector<int>{png.rgb[right], png.rgb[right + 1], png.rgb[right + 2]}),
            (std::vector<int>{0, 0, 0}));

  // A white picture comes back exactly in SCREEN 12.
  WriteFile(path, MakeFlatBmp(64, 64, Rgb{255, 255, 255}));
  ASSERT_EQ(RunOrvan({"--stats", path}, &out), 0);
  EXPECT_NE(out.find("PSNR inf dB, weighted error"), std::string::npos) << out;
}

}  // namespace
}  // namespace orvan
