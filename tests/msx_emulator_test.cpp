// Orvan's images on an emulated MSX2+: openMSX (with the free C-BIOS system
// ROMs) runs headless, shows a screen image written into its VRAM or a
// cartridge Orvan wrote, and its screenshot must equal Orvan's preview dot
// for dot. Without openMSX these tests are skipped, except in CI.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/source_image.h"
#include "command_runner.h"
#include "encoder/best/palette_dots_encoder.h"
#include "format/screen_palette.h"
#include "msx/msx_media.h"
#include "preview/preview_image.h"
#include "preview/screen_decoder.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::InCi;
using testing::MakeBmp;
using testing::Numbered;
using testing::Quoted;
using testing::ReadFile;
using testing::Rgb;
using testing::RunInProcess;
using testing::TempDir;
using testing::WriteFile;

// Seen in openMSX 18.0: the display area of `screenshot -raw` (320 x 240).
constexpr int kShotWidth = 320;
constexpr int kShotHeight = 240;
constexpr int kAreaLeft = 36;
constexpr int kAreaTop = 14;

bool HaveOpenMsx() {
  return std::system("command -v openmsx >/dev/null 2>&1") == 0 &&
         std::ifstream("/usr/share/openmsx/machines/C-BIOS_MSX2+.xml").good();
}

#define REQUIRE_OPENMSX()                                                         \
  do {                                                                            \
    if (!HaveOpenMsx()) {                                                         \
      if (InCi()) FAIL() << "openmsx and cbios are not installed (packages.txt)"; \
      GTEST_SKIP() << "openmsx or cbios is not installed";                        \
    }                                                                             \
  } while (false)

// Runs the C-BIOS MSX2+ (with the cartridge, when given) on `events`, Tcl
// lines run at emulated times, as fast as it goes. Before each shot it runs
// throttled for a few frames with maxframeskip 0: seen in openMSX 18.0, a
// frame is painted only then. True when openMSX ended by itself.
struct Emulator {
  TempDir dir;
  std::string cartridge;
  std::string events;

  // A shot at `seconds` of emulated time into `name` (in the folder); with
  // `flags` "-doublesize" one of 640 x 480, which holds both fields of an
  // interlaced screen.
  void ShotAt(double seconds, const std::string& name, const std::string& flags = "") {
    events += "after time " + std::to_string(seconds - 0.1) + " { set throttle on }\n";
    events += "after time " + std::to_string(seconds) + " { screenshot -raw " + flags + " " +
              dir.File(name) + "; set throttle off }\n";
  }

  void At(double seconds, const std::string& tcl) {
    events += "after time " + std::to_string(seconds) + " { " + tcl + " }\n";
  }

  // At 4.5 s, after C-BIOS's start-up (about 4 s with no cartridge), the
  // video chip set by its registers to `mode` (interlaced: R#2 the odd page,
  // R#9 IL and EO) with `vram` written from logical address 0 and, when
  // given, `palette` (a palette table) in its palette; then the display on.
  // R#8 0Ah turns off the sprites that C-BIOS leaves on.
  void ShowInVram(const std::vector<uint8_t>& vram, ScreenMode mode, bool interlaced,
                  const std::vector<uint8_t>& palette = {}) {
    // Seen in openMSX 18.0: in graphic 7 the physical VRAM is interleaved,
    // logical address a at (a >> 1) | ((a & 1) << 16).
    std::vector<uint8_t> even;
    std::vector<uint8_t> odd;
    for (size_t a = 0; a < vram.size(); ++a) (a % 2 == 0 ? even : odd).push_back(vram[a]);
    WriteFile(dir.File("even.bin"), even);
    WriteFile(dir.File("odd.bin"), odd);
    std::string palette_write;
    if (!palette.empty()) {
      WriteFile(dir.File("palette.bin"), palette);
      palette_write = "debug write_block {VDP palette} 0 [slurp palette.bin]; ";
    }
    At(4.5, "proc slurp {name} { set f [open $name rb]; set d [read $f]; close $f; return $d }; "
            "foreach {r v} {1 0x00 0 0x0e 2 " +
                std::string(interlaced ? "0x3f" : "0x1f") + " 7 0 8 0x0a 9 " +
                (interlaced ? "0x8c" : "0x80") + " 23 0 26 0 27 0 25 " +
                (mode == ScreenMode::kScreen10 ? "0x18" : "0x08") +
                "} { vdpreg $r $v }; "
                "debug write_block {physical VRAM} 0 [slurp even.bin]; "
                "debug write_block {physical VRAM} 0x10000 [slurp odd.bin]; " +
                palette_write + "vdpreg 1 0x40");
  }

  bool Run(double end_seconds) {
    const std::string script = dir.File("run.tcl");
    std::ofstream(script) << "set save_settings_on_exit false\n"
                             // Seen in openMSX 18.0: gamma 1.0 shows a 5-bit level c as
                             // floor(c x 255 / 31), the preview's rule.
                             "set gamma 1.0\nset maxframeskip 0\nset throttle off\n"
                          << events << "after time " << end_seconds << " { exit }\n";
    const std::string command = "cd " + Quoted(dir.path()) + " && HOME=" + Quoted(dir.path()) +
                                " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 openmsx"
                                " -machine C-BIOS_MSX2+" +
                                (cartridge.empty() ? "" : " -cart " + Quoted(cartridge)) +
                                " -script " + Quoted(script) + " >" + Quoted(dir.File("log")) +
                                " 2>&1";
    return std::system(command.c_str()) == 0;
  }

  std::string Log() const {
    const std::vector<uint8_t> log = ReadFile(dir.File("log"));
    return std::string(log.begin(), log.end());
  }
};

// Where a shot's display area is: `scale` shot pixels a dot across, and
// the shot's lines are the screen's (212) or an interlaced frame's (424).
struct ShotShape {
  int width = kShotWidth;
  int height = kShotHeight;
  int left = kAreaLeft;
  int top = kAreaTop;
  int scale = 1;
  int lines = kScreenLines;
};
// Seen in openMSX 18.0: `screenshot -raw -doublesize` (640 x 480) holds
// both fields paired, frame line y at shot line 28 + y, dot x at 72 + 2x.
constexpr ShotShape kDoubleShot{640, 480, 72, 28, 2, kMaxFrameLines};

// The dots of the display area that differ from the picture, which has
// black below its lines; "" when none do.
std::string CompareShot(const std::string& png_path, const RgbPicture& expected,
                        const ShotShape& shape = {}) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, png_path.c_str()) == 0)
    return "no screenshot " + png_path;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> shot(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, shot.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!read || static_cast<int>(image.width) != shape.width ||
      static_cast<int>(image.height) != shape.height) {
    return "not a " + std::to_string(shape.width) + " x " + std::to_string(shape.height) + " shot";
  }
  int differing = 0;
  std::string first;
  for (int y = 0; y < shape.lines; ++y) {
    for (int x = 0; x < kLineBytes; ++x) {
      const uint8_t* got = &shot[3 * static_cast<size_t>((y + shape.top) * shape.width +
                                                         shape.scale * x + shape.left)];
      uint8_t want[3] = {0, 0, 0};
      if (y < expected.h) {
        for (int c = 0; c < 3; ++c)
          want[c] =
              expected.rgb[3 * static_cast<size_t>(y * expected.w + x) + static_cast<size_t>(c)];
      }
      if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
      if (differing++ == 0) {
        std::ostringstream text;
        text << "(" << x << ", " << y << ") shows " << int{got[0]} << "," << int{got[1]} << ","
             << int{got[2]} << ", the preview " << int{want[0]} << "," << int{want[1]} << ","
             << int{want[2]};
        first = text.str();
      }
    }
  }
  return differing == 0 ? "" : std::to_string(differing) + " dots differ, first " + first;
}

RgbPicture Preview(const std::vector<uint8_t>& lines, ScreenMode screen) {
  RgbPicture picture;
  DecodeScreenLines(lines.data(), static_cast<int32_t>(lines.size() / kLineBytes), screen,
                    &picture);
  return picture;
}

// A picture with every kind of area: ramps of hue and level, flat patches
// and fine stripes, different for each `seed`.
std::vector<uint8_t> TestPicture(int seed, int lines) {
  return MakeBmp(256, lines, [seed](int x, int y) {
    if (y < 60)
      return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>((y * 4 + seed * 80) & 255),
                 static_cast<uint8_t>(255 - x)};
    if (y < 120) return ((x / 8 + y / 8 + seed) % 2 == 0) ? Rgb{200, 40, 30} : Rgb{20, 60, 220};
    if (y < 160)
      return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(x), static_cast<uint8_t>(x)};
    return (x + y) % 2 == 0 ? Rgb{255, 255, 255} : Rgb{static_cast<uint8_t>(seed * 90), 0, 0};
  });
}

// Converts the pictures with Orvan's command (and `options`), returning the
// lines of each image.
std::vector<std::vector<uint8_t>> Convert(const TempDir& dir,
                                          const std::vector<std::vector<uint8_t>>& bmps,
                                          std::vector<std::string> options) {
  std::vector<std::vector<uint8_t>> images;
  for (size_t i = 0; i < bmps.size(); ++i) {
    WriteFile(dir.File(Numbered("p", static_cast<int>(i), ".bmp")), bmps[i]);
    options.push_back(dir.File(Numbered("p", static_cast<int>(i), ".bmp")));
  }
  const testing::Printed printed = RunInProcess(options);
  EXPECT_EQ(printed.status, 0) << printed.err;
  const bool s10 = std::find(options.begin(), options.end(), "10") != options.end();
  for (size_t i = 0; i < bmps.size(); ++i) {
    const std::vector<uint8_t> file =
        ReadFile(dir.File(Numbered("p", static_cast<int>(i), s10 ? ".s10" : ".s12")));
    images.emplace_back(file.begin() + kHeaderSize, file.end());
  }
  return images;
}

// The screen image's bytes written into VRAM by the debugger, the mode set
// by its registers: the harness's own check of the display rule, apart
// from any loader.
class ShownFromVram : public ::testing::TestWithParam<int> {};

TEST_P(ShownFromVram, ScreenshotIsThePreview) {
  REQUIRE_OPENMSX();
  const int screen = GetParam();
  const ScreenMode mode = screen == 10 ? ScreenMode::kScreen10 : ScreenMode::kScreen12;
  Emulator msx;
  const std::vector<uint8_t> lines =
      Convert(msx.dir, {TestPicture(1, kScreenLines)}, {"--screen", std::to_string(screen)})
          .front();
  msx.ShowInVram(lines, mode, false);
  msx.ShotAt(4.7, "shot.png");
  ASSERT_TRUE(msx.Run(4.8)) << msx.Log();
  EXPECT_EQ(CompareShot(msx.dir.File("shot.png"), Preview(lines, mode)), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, ShownFromVram, ::testing::Values(12, 10));

// A SCREEN 10 image of palette dots with its fitted palette in the video
// chip (through the debugger, where COLOR=RESTORE puts BASIC's table: C-BIOS
// has no BASIC): the screenshot is the preview with that palette, dot for
// dot, on two pictures.
class PaletteDotsShown : public ::testing::TestWithParam<int> {};

TEST_P(PaletteDotsShown, ScreenshotIsThePreviewWithThePalette) {
  REQUIRE_OPENMSX();
  Emulator msx;
  const std::vector<uint8_t> bmp = TestPicture(GetParam(), kScreenLines);
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  ConversionOptions options;
  options.screen = ScreenMode::kScreen10;
  EncoderSettings encoder;
  encoder.quality = EncoderQuality::kBest;
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
  ScreenPalette palette;
  EncodePicturePaletteDots(*ws, bmp.data(), PictureSize{kLineBytes, kScreenLines}, options, encoder,
                           ScreenBuffer(screen), &palette);
  const std::vector<uint8_t> lines(screen.begin() + kHeaderSize, screen.end());
  int palette_dots = 0;
  for (const uint8_t byte : lines) palette_dots += (byte & 8) != 0;
  ASSERT_GT(palette_dots, 1000) << "too few palette dots to show the palette";
  std::vector<uint8_t> table(kPaletteTableBytes);
  WritePaletteTable(palette, table.data());
  msx.ShowInVram(lines, ScreenMode::kScreen10, false, table);
  msx.ShotAt(4.7, "shot.png");
  ASSERT_TRUE(msx.Run(4.8)) << msx.Log();
  RgbPicture preview;
  DecodeScreenLines(lines.data(), kScreenLines, ScreenMode::kScreen10, &preview, &palette);
  EXPECT_EQ(CompareShot(msx.dir.File("shot.png"), preview), "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, PaletteDotsShown, ::testing::Values(1, 3));

// A 424-line conversion's two pages in VRAM pages 0 and 1, interlace set by
// the registers (R#2 the odd page, R#9 IL and EO): the double-size shot is
// the preview of page 0 with its page 1, dot for dot.
class InterlacedFromVram : public ::testing::TestWithParam<int> {};

TEST_P(InterlacedFromVram, DoubleSizeScreenshotIsThePreview) {
  REQUIRE_OPENMSX();
  const int screen = GetParam();
  const ScreenMode mode = screen == 10 ? ScreenMode::kScreen10 : ScreenMode::kScreen12;
  const std::string extension = screen == 10 ? ".s10" : ".s12";
  Emulator msx;
  // Even and odd lines of different pictures: a page shown on the wrong
  // field, or half a line off, differs everywhere.
  WriteFile(msx.dir.File("p.bmp"), MakeBmp(256, kMaxFrameLines, [](int y, int x) {
              const int line = kMaxFrameLines - 1 - y;
              return line % 2 == 0
                         ? Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(line / 2), 200}
                         : Rgb{230, static_cast<uint8_t>(255 - x),
                               static_cast<uint8_t>(line & 0xF0)};
            }));
  const testing::Printed printed =
      RunInProcess({"--lines", "424", "--screen", std::to_string(screen), msx.dir.File("p.bmp")});
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string page0 = msx.dir.File("p-0" + extension);
  RgbPicture preview;
  ASSERT_EQ(LoadShownPicture(page0, mode, &preview).error, PreviewError::kNone);
  ASSERT_EQ(preview.h, kMaxFrameLines);
  // The two pages as logical VRAM (page 1 at 10000h).
  std::vector<uint8_t> logical(0x20000, 0);
  for (int page = 0; page < 2; ++page) {
    const std::vector<uint8_t> file =
        ReadFile(msx.dir.File("p-" + std::to_string(page) + extension));
    std::copy(file.begin() + kHeaderSize, file.end(), logical.begin() + ptrdiff_t{0x10000} * page);
  }
  msx.ShowInVram(logical, mode, true);
  msx.ShotAt(4.7, "shot.png", "-doublesize");
  ASSERT_TRUE(msx.Run(4.8)) << msx.Log();
  EXPECT_EQ(CompareShot(msx.dir.File("shot.png"), preview, kDoubleShot), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, InterlacedFromVram, ::testing::Values(12, 10));

// The cartridge boots with no mapper option (openMSX guesses ASCII16 from
// the loader's bank writes) and shows the picture within 5 emulated seconds
// of power-on, C-BIOS's own start-up (some 4.3 s) included.
class CartridgeShown : public ::testing::TestWithParam<int> {};

TEST_P(CartridgeShown, FirstPictureWithinFiveSeconds) {
  REQUIRE_OPENMSX();
  const int screen = GetParam();
  Emulator msx;
  msx.cartridge = msx.dir.File("show.rom");
  const std::vector<uint8_t> lines =
      Convert(msx.dir, {TestPicture(2, kScreenLines)},
              {"--screen", std::to_string(screen), "--rom", msx.cartridge})
          .front();
  msx.ShotAt(5.0, "shot.png");
  ASSERT_TRUE(msx.Run(5.1)) << msx.Log();
  EXPECT_EQ(
      CompareShot(msx.dir.File("shot.png"),
                  Preview(lines, screen == 10 ? ScreenMode::kScreen10 : ScreenMode::kScreen12)),
      "");
}

INSTANTIATE_TEST_SUITE_P(Screens, CartridgeShown, ::testing::Values(12, 10));

// Space shows the second picture, a shorter one (black below it, where the
// first picture was), and the next key the first again.
TEST(Cartridge, SpaceShowsTheNextPicture) {
  REQUIRE_OPENMSX();
  Emulator msx;
  msx.cartridge = msx.dir.File("two.rom");
  const std::vector<std::vector<uint8_t>> images = Convert(
      msx.dir, {TestPicture(3, kScreenLines), TestPicture(0, 150)}, {"--rom", msx.cartridge});
  msx.ShotAt(5.0, "first.png");
  // Space is row 8, bit 0 of the keyboard matrix.
  msx.At(5.1, "keymatrixdown 8 1");
  msx.At(5.2, "keymatrixup 8 1");
  msx.ShotAt(6.0, "second.png");
  msx.At(6.1, "keymatrixdown 8 1");
  msx.At(6.2, "keymatrixup 8 1");
  msx.ShotAt(7.0, "again.png");
  ASSERT_TRUE(msx.Run(7.1)) << msx.Log();
  EXPECT_EQ(CompareShot(msx.dir.File("first.png"), Preview(images[0], ScreenMode::kScreen12)), "");
  EXPECT_EQ(CompareShot(msx.dir.File("second.png"), Preview(images[1], ScreenMode::kScreen12)), "");
  EXPECT_EQ(CompareShot(msx.dir.File("again.png"), Preview(images[0], ScreenMode::kScreen12)), "");
}

// Interlaced pictures on a cartridge: each shows both its pages on
// alternate fields as the preview has them, and a key goes on to the next
// picture, whose pages are at the table's next pair of entries.
TEST(Cartridge, InterlacedPicturesShowBothPagesInTurn) {
  REQUIRE_OPENMSX();
  Emulator msx;
  msx.cartridge = msx.dir.File("frames.rom");
  for (int i = 0; i < 2; ++i) {
    WriteFile(msx.dir.File(Numbered("f", i, ".bmp")),
              MakeBmp(256, i == 0 ? kMaxFrameLines : 301, [i](int y, int x) {
                return y % 2 == 0 ? Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y / 2),
                                        static_cast<uint8_t>(100 * i)}
                                  : Rgb{230, static_cast<uint8_t>(255 - x),
                                        static_cast<uint8_t>(y & 0xF0)};
              }));
  }
  const testing::Printed printed = RunInProcess(
      {"--lines", "424", "--rom", msx.cartridge, msx.dir.File("f0.bmp"), msx.dir.File("f1.bmp")});
  ASSERT_EQ(printed.status, 0) << printed.err;
  RgbPicture previews[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(LoadShownPicture(msx.dir.File(Numbered("f", i, "-0.s12")), ScreenMode::kScreen12,
                               &previews[i])
                  .error,
              PreviewError::kNone);
  }
  msx.ShotAt(6.0, "first.png", "-doublesize");
  msx.At(6.1, "keymatrixdown 8 1");
  msx.At(6.2, "keymatrixup 8 1");
  msx.ShotAt(7.5, "second.png", "-doublesize");
  msx.At(7.6, "keymatrixdown 8 1");
  msx.At(7.7, "keymatrixup 8 1");
  msx.ShotAt(9.0, "again.png", "-doublesize");
  ASSERT_TRUE(msx.Run(9.1)) << msx.Log();
  EXPECT_EQ(CompareShot(msx.dir.File("first.png"), previews[0], kDoubleShot), "");
  EXPECT_EQ(CompareShot(msx.dir.File("second.png"), previews[1], kDoubleShot), "");
  EXPECT_EQ(CompareShot(msx.dir.File("again.png"), previews[0], kDoubleShot), "");
}

// SCREEN 10 lines of YJK dots with palette dots among them: in two blocks
// of three, the first three dots show palette entries 1 to 15 by turns, the
// block's J and K (the low bits) kept for its last dot. Different for each
// `seed`.
std::vector<uint8_t> PaletteDotLines(int seed, int lines) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < lines; ++y) {
    for (int x = 0; x < kLineBytes; ++x) {
      const auto yjk =
          static_cast<uint8_t>(((x * 3 + y * 5 + seed * 40) & 0xF0) | ((x / 4 * 3 + y + seed) & 7));
      const bool palette_dot = (x / 4 + y / 2 + seed) % 3 != 0 && x % 4 != 3;
      const int entry = 1 + (x / 4 * 7 + y * 3 + seed) % 15;
      bytes.push_back(palette_dot ? static_cast<uint8_t>((entry << 4) | 8 | (yjk & 7)) : yjk);
    }
  }
  return bytes;
}

// A palette of the VDP's 3-bit levels, each entry unlike the power-on
// palette's, entry 0 black; different for each `seed`.
MediaPalette TestPalette(int seed) {
  MediaPalette table{};
  for (size_t n = 1; n < 16; ++n) {
    const size_t r = (n * 3 + static_cast<size_t>(seed)) % 8;
    const size_t g = (n * 5 + static_cast<size_t>(seed) * 3 + 1) % 8;
    const size_t b = (n * 7 + static_cast<size_t>(seed) * 5 + 2) % 8;
    table[2 * n] = static_cast<uint8_t>((r << 4) | b);
    table[2 * n + 1] = static_cast<uint8_t>(g);
  }
  return table;
}

// What the VDP shows, decoded here apart from the preview's palette rule: a
// palette dot's 3-bit level v as the 5-bit level (v << 2) | (v >> 1), then
// floor(c x 255 / 31) as any level (seen in openMSX). The YJK dots are the
// preview's, held against the emulator by ShownFromVram.
RgbPicture ShownWithPalette(const std::vector<uint8_t>& lines, const MediaPalette& table) {
  RgbPicture picture = Preview(lines, ScreenMode::kScreen10);
  const auto level = [](int v) { return static_cast<uint8_t>(((v << 2) | (v >> 1)) * 255 / 31); };
  for (size_t i = 0; i < lines.size(); ++i) {
    if ((lines[i] & 8) == 0) continue;
    const size_t entry = lines[i] >> 4;
    const int red_blue = table[2 * entry];
    const int green = table[2 * entry + 1];
    picture.rgb[3 * i] = level(red_blue >> 4);
    picture.rgb[3 * i + 1] = level(green);
    picture.rgb[3 * i + 2] = level(red_blue & 7);
  }
  return picture;
}

// A frame of two pages' pictures: page 0 on its even lines, page 1 on its
// odd ones, as interlace shows them.
RgbPicture Interleaved(const RgbPicture& page0, const RgbPicture& page1) {
  RgbPicture frame;
  frame.w = kLineBytes;
  frame.h = page0.h + page1.h;
  const auto row = static_cast<ptrdiff_t>(3 * size_t{kLineBytes});
  for (int y = 0; y < frame.h; ++y) {
    const auto from = (y % 2 == 0 ? page0 : page1).rgb.begin() + row * (y / 2);
    frame.rgb.insert(frame.rgb.end(), from, from + row);
  }
  return frame;
}

// A slideshow that mixes pictures with palettes and one without: each
// picture shows in its own palette, dot for dot (and not as the power-on
// palette would show it), the one without shows as it always did, and the
// first picture's palette is loaded again when it comes round again.
TEST(Cartridge, EachPictureShowsInItsOwnPalette) {
  REQUIRE_OPENMSX();
  Emulator msx;
  MediaPicture pictures[3];
  for (int i = 0; i < 3; ++i) {
    pictures[i].screen = ScreenMode::kScreen10;
    pictures[i].lines = i == 2 ? 150 : kScreenLines;
    pictures[i].data = PaletteDotLines(i, pictures[i].lines);
  }
  pictures[0].palette = TestPalette(0);
  pictures[2].palette = TestPalette(1);
  // The second has no palette dots, only YJK colours.
  for (uint8_t& byte : pictures[1].data) byte &= 0xF7;
  const CartridgeResult cartridge = BuildCartridge({pictures[0], pictures[1], pictures[2]});
  ASSERT_FALSE(cartridge.rom.empty());
  msx.cartridge = msx.dir.File("palettes.rom");
  WriteFile(msx.cartridge, cartridge.rom);
  const char* shots[] = {"first.png", "second.png", "third.png", "again.png"};
  for (int shot = 0; shot < 4; ++shot) {
    const double at = 5.0 + shot;
    msx.ShotAt(at, shots[shot]);
    msx.At(at + 0.1, "keymatrixdown 8 1");
    msx.At(at + 0.2, "keymatrixup 8 1");
  }
  ASSERT_TRUE(msx.Run(8.1)) << msx.Log();
  const RgbPicture first = ShownWithPalette(pictures[0].data, *pictures[0].palette);
  EXPECT_EQ(CompareShot(msx.dir.File("first.png"), first), "");
  EXPECT_NE(
      CompareShot(msx.dir.File("first.png"), Preview(pictures[0].data, ScreenMode::kScreen10)), "");
  EXPECT_EQ(
      CompareShot(msx.dir.File("second.png"), Preview(pictures[1].data, ScreenMode::kScreen10)),
      "");
  EXPECT_EQ(CompareShot(msx.dir.File("third.png"),
                        ShownWithPalette(pictures[2].data, *pictures[2].palette)),
            "");
  EXPECT_EQ(CompareShot(msx.dir.File("again.png"), first), "");
}

// An interlaced frame with palette dots on both its pages shows them in its
// palette on both fields.
TEST(Cartridge, InterlacedFrameShowsItsPalette) {
  REQUIRE_OPENMSX();
  Emulator msx;
  MediaPicture frame;
  frame.screen = ScreenMode::kScreen10;
  frame.lines = kScreenLines;
  frame.data = PaletteDotLines(3, kScreenLines);
  frame.page1_lines = kScreenLines;
  frame.page1_data = PaletteDotLines(4, kScreenLines);
  frame.palette = TestPalette(2);
  const CartridgeResult cartridge = BuildCartridge({frame});
  ASSERT_FALSE(cartridge.rom.empty());
  msx.cartridge = msx.dir.File("frame.rom");
  WriteFile(msx.cartridge, cartridge.rom);
  msx.ShotAt(6.0, "shot.png", "-doublesize");
  ASSERT_TRUE(msx.Run(6.1)) << msx.Log();
  const RgbPicture shown = Interleaved(ShownWithPalette(frame.data, *frame.palette),
                                       ShownWithPalette(frame.page1_data, *frame.palette));
  EXPECT_EQ(CompareShot(msx.dir.File("shot.png"), shown, kDoubleShot), "");
}

// The command's cartridge of palette-dots pictures, their palette in NAME.pal
// beside the image or in the whole image, a 424-line frame's in both its
// pages: the screenshot is what `orvan preview` shows with the palette, dot
// for dot, and not what the power-on palette would show.
struct CommandCartridge {
  const char* what;
  std::vector<std::string> options;
  std::vector<std::string> pages;  // the images, page 0's first
};

class PaletteDotsCartridge : public ::testing::TestWithParam<CommandCartridge> {};

TEST_P(PaletteDotsCartridge, ShowsWhatThePreviewShows) {
  REQUIRE_OPENMSX();
  const CommandCartridge& cartridge = GetParam();
  Emulator msx;
  msx.cartridge = msx.dir.File("show.rom");
  const bool frame = cartridge.pages.size() == 2;
  WriteFile(msx.dir.File("p.bmp"), TestPicture(1, frame ? kMaxFrameLines : kScreenLines));
  std::vector<std::string> args = {"--quality",      "best",  "--screen",   "10",
                                   "--palette-dots", "--rom", msx.cartridge};
  args.insert(args.end(), cartridge.options.begin(), cartridge.options.end());
  args.push_back(msx.dir.File("p.bmp"));
  const testing::Printed printed = RunInProcess(args);
  ASSERT_EQ(printed.status, 0) << printed.err;
  RgbPicture preview;
  ASSERT_EQ(
      LoadShownPicture(msx.dir.File(cartridge.pages[0]), ScreenMode::kScreen10, &preview).error,
      PreviewError::kNone);
  // The images' lines in the power-on palette.
  RgbPicture pages[2];
  for (size_t page = 0; page < cartridge.pages.size(); ++page) {
    const std::vector<uint8_t> file = ReadFile(msx.dir.File(cartridge.pages[page]));
    const std::vector<uint8_t> lines(
        file.begin() + kHeaderSize,
        file.begin() + kHeaderSize + ptrdiff_t{kScreenLines} * kLineBytes);
    pages[page] = Preview(lines, ScreenMode::kScreen10);
  }
  const RgbPicture unloaded = frame ? Interleaved(pages[0], pages[1]) : pages[0];
  msx.ShotAt(6.0, "shot.png", frame ? "-doublesize" : "");
  ASSERT_TRUE(msx.Run(6.1)) << msx.Log();
  const ShotShape shape = frame ? kDoubleShot : ShotShape{};
  EXPECT_EQ(CompareShot(msx.dir.File("shot.png"), preview, shape), "");
  EXPECT_NE(CompareShot(msx.dir.File("shot.png"), unloaded, shape), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteDotsCartridge,
    ::testing::Values(
        CommandCartridge{"palette_file", {}, {"p.s10"}},
        CommandCartridge{"whole_image", {"--palette-in-image"}, {"p.s10"}},
        CommandCartridge{"frame", {"--lines", "424", "--palette-in-image"}, {"p-0.s10", "p-1.s10"}},
        CommandCartridge{"frame_palette_file", {"--lines", "424"}, {"p-0.s10", "p-1.s10"}}),
    [](const ::testing::TestParamInfo<CommandCartridge>& info) { return info.param.what; });

// The worst picture for openMSX's mapper guess, which counts `ld (nn),a`
// (32h nn) to each mapper's addresses: lines full of 32h 00h 80h (Konami's
// bank write) and lines holding every byte value, so that both stored forms
// other than the plain one are used. It still boots as ASCII16.
TEST(Cartridge, WorstCasePictureStillBootsAsAscii16) {
  REQUIRE_OPENMSX();
  Emulator msx;
  MediaPicture picture;
  picture.lines = kScreenLines;
  for (int y = 0; y < kScreenLines; ++y) {
    for (int x = 0; x < kLineBytes; ++x) {
      static constexpr uint8_t kKonamiWrite[3] = {0x32, 0x00, 0x80};
      picture.data.push_back(y % 2 == 0 ? kKonamiWrite[x % 3] : static_cast<uint8_t>(x * 7 + y));
    }
  }
  const CartridgeResult cartridge = BuildCartridge({picture, picture});
  ASSERT_FALSE(cartridge.rom.empty());
  msx.cartridge = msx.dir.File("worst.rom");
  WriteFile(msx.cartridge, cartridge.rom);
  msx.ShotAt(6.0, "shot.png");
  ASSERT_TRUE(msx.Run(6.1)) << msx.Log();
  EXPECT_EQ(CompareShot(msx.dir.File("shot.png"), Preview(picture.data, ScreenMode::kScreen12)),
            "");
}

}  // namespace
}  // namespace orvan
