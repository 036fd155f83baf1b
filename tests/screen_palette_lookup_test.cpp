// Where a preview finds an image's palette: the whole image's own, the file
// beside it, none, and the one-line problem of each damaged or unreadable
// palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "format/screen_palette.h"
#include "preview/preview_image.h"
#include "preview/screen_decoder.h"
#include "preview/screen_palette_lookup.h"
#include "test_support.h"

namespace orvan {
namespace {

ScreenPalette Sample() {
  ScreenPalette palette;
  palette.entry[3] = PaletteColour{6, 1, 4};
  palette.entry[15] = PaletteColour{2, 7, 0};
  return palette;
}

std::vector<uint8_t> PaletteFile() {
  std::vector<uint8_t> file(kPaletteFileLength);
  WritePaletteFile(Sample(), file.data());
  return file;
}

std::vector<uint8_t> WholeImage() {
  std::vector<uint8_t> file(kWholeImageLength);
  const std::vector<uint8_t> lines(kLineBytes, 0x58);
  WriteWholeImage(lines.data(), 1, Sample(), file.data());
  return file;
}

// One image line of `byte`s, behind a BSAVE header.
std::vector<uint8_t> ImageOf(uint8_t byte) {
  std::vector<uint8_t> image(kHeaderSize + kLineBytes, byte);
  const uint8_t header[kHeaderSize] = {0xFE, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
  std::copy(std::begin(header), std::end(header), image.begin());
  return image;
}

struct Case {
  std::string what;
  std::vector<uint8_t> image;
  std::optional<std::vector<uint8_t>> beside;  // the palette file, if any
  bool beside_is_folder;
  PaletteFound found;
  std::string problem;  // a part of the problem's line, or empty for none
};

TEST(ScreenPaletteLookup, FindsThePaletteOrSaysWhatIsWrongWithIt) {
  const std::vector<uint8_t> plain(kHeaderSize + kLineBytes, 0);
  std::vector<uint8_t> cut = PaletteFile();
  cut.pop_back();
  std::vector<uint8_t> longer = PaletteFile();
  longer.push_back(0);
  std::vector<uint8_t> moved = PaletteFile();
  moved[1] = 0x00;
  std::vector<uint8_t> bits = PaletteFile();
  bits[kHeaderSize + 7] = 0x40;
  std::vector<uint8_t> whole_bits = WholeImage();
  whole_bits[static_cast<size_t>(kHeaderSize) + static_cast<size_t>(kPaletteTableAddress)] = 0x88;
  std::vector<uint8_t> whole_moved = WholeImage();
  whole_moved[0] = 0x00;
  const std::vector<Case> cases = {
      {"the file beside", plain, PaletteFile(), false, PaletteFound::kBeside, ""},
      {"no file beside", plain, std::nullopt, false, PaletteFound::kNone, ""},
      {"the whole image's own, a file beside or not", WholeImage(), cut, false,
       PaletteFound::kInImage, ""},
      {"cut short", plain, cut, false, PaletteFound::kNone,
       "a.pal: not a palette file: a palette file is 39 bytes"},
      {"too long", plain, longer, false, PaletteFound::kNone,
       "a.pal: not a palette file: a palette file is 39 bytes"},
      {"another address", plain, moved, false, PaletteFound::kNone,
       "a.pal: not a palette file: no BSAVE header"},
      {"bits of no level", plain, bits, false, PaletteFound::kNone, "a.pal: damaged palette"},
      {"a folder", plain, std::nullopt, true, PaletteFound::kNone, "a.pal: "},
      {"a whole image's damaged palette", whole_bits, std::nullopt, false, PaletteFound::kNone,
       "a.s10: damaged palette"},
      {"a whole image from elsewhere", whole_moved, std::nullopt, false, PaletteFound::kNone,
       "a.s10: not a whole image"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string image = dir.File("a.s10");
    const std::string palette = dir.File("a.pal");
    testing::WriteFile(image, c.image);
    if (c.beside) testing::WriteFile(palette, *c.beside);
    if (c.beside_is_folder) testing::MakeFolder(palette);
    const PaletteLookup lookup = FindImagePalette(image, PaletteWhere{palette}, c.image.data(),
                                                  static_cast<int64_t>(c.image.size()));
    EXPECT_EQ(c.found, lookup.found) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ("", lookup.problem) << c.what;
    } else {
      EXPECT_NE(std::string::npos, lookup.problem.find(c.problem))
          << c.what << ": " << lookup.problem;
      EXPECT_EQ(std::string::npos, lookup.problem.find('\n')) << c.what;
    }
    if (lookup.found != PaletteFound::kNone) {
      EXPECT_TRUE(lookup.palette == Sample()) << c.what;
    }
  }
}


// The preview of a SCREEN 10 image shows its dots of palette entry 3 in the
// palette beside it, or in the whole image's own; a damaged palette file
// is one line, not a picture in guessed colours.
TEST(ScreenPaletteLookup, PreviewShowsTheImagesOwnPalette) {
  testing::TempDir dir;
  // Entry 3 with the attribute bit; the pair's bits are 0.
  testing::WriteFile(dir.File("a.s10"), ImageOf(0x38));
  testing::WriteFile(dir.File("a.pal"), PaletteFile());
  const std::vector<uint8_t> entry3 = {222, 32, 148};  // levels 6, 1, 4 as the screen shows them
  RgbPicture beside;
  ASSERT_EQ(PreviewError::kNone,
            LoadScreenPreview(dir.File("a.s10"), ScreenMode::kScreen10, &beside).error);
  EXPECT_EQ(entry3, std::vector<uint8_t>(beside.rgb.begin(), beside.rgb.begin() + 3));
  testing::WriteFile(dir.File("w.s10"), WholeImage());
  RgbPicture whole;
  ASSERT_EQ(PreviewError::kNone,
            LoadScreenPreview(dir.File("w.s10"), ScreenMode::kScreen10, &whole).error);
  EXPECT_EQ(kScreenLines, whole.h);
  // WholeImage's line holds 0x58: entry 5, black in Sample().
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0}),
            std::vector<uint8_t>(whole.rgb.begin(), whole.rgb.begin() + 3));
  std::vector<uint8_t> cut = PaletteFile();
  cut.resize(10);
  testing::WriteFile(dir.File("a.pal"), cut);
  RgbPicture refused;
  const PreviewResult result =
      LoadScreenPreview(dir.File("a.s10"), ScreenMode::kScreen10, &refused);
  EXPECT_EQ(PreviewError::kPaletteRefused, result.error);
  EXPECT_EQ("palette not shown: " + dir.File("a.pal") +
                ": not a palette file: a palette file is 39 bytes",
            MessageOf(result));
}

ScreenPalette Other() {
  ScreenPalette palette;
  palette.entry[3] = PaletteColour{1, 7, 2};
  palette.entry[5] = PaletteColour{7, 7, 7};
  return palette;
}


// An image with palette dots and no palette to show them in is one line
// naming the palette file looked for; one without palette dots needs none.
// --palette names the file in place of the one beside the image, or of a
// whole image's own.
TEST(ScreenPaletteLookup, PaletteDotsWithoutTheirPaletteAreRefused) {
  struct Case {
    std::string what;
    std::vector<uint8_t> image;
    bool beside;        // Sample() in a.pal beside the image
    std::string named;  // the --palette file, if any: b.pal holds Other()
    ScreenMode screen;
    std::string message;       // the refusal, or empty
    std::vector<uint8_t> dot;  // else the first dot shown
  };
  // Entry 3 with the attribute bit, or a YJK byte that has it clear.
  const std::vector<uint8_t> dots = ImageOf(0x38);
  const std::vector<uint8_t> no_dots = ImageOf(0x30);
  const std::vector<uint8_t> entry3 = {222, 32, 148};
  const std::vector<uint8_t> other3 = {32, 255, 74};
  RgbPicture plain;
  DecodeScreenLines(no_dots.data() + kHeaderSize, 1, ScreenMode::kScreen10, &plain);
  const std::vector<uint8_t> yjk(plain.rgb.begin(), plain.rgb.begin() + 3);
  RgbPicture as_s12;
  DecodeScreenLines(dots.data() + kHeaderSize, 1, ScreenMode::kScreen12, &as_s12);
  const std::vector<uint8_t> s12(as_s12.rgb.begin(), as_s12.rgb.begin() + 3);
  const std::vector<Case> cases = {
      {"palette dots, no palette",
       dots,
       false,
       "",
       ScreenMode::kScreen10,
       "palette dots without their palette: DIR/a.pal is not there",
       {}},
      {"no palette dot, no palette", no_dots, false, "", ScreenMode::kScreen10, "", yjk},
      {"palette dots, the file beside", dots, true, "", ScreenMode::kScreen10, "", entry3},
      {"palette dots, a named file", dots, false, "b.pal", ScreenMode::kScreen10, "", other3},
      {"a named file before the one beside", dots, true, "b.pal", ScreenMode::kScreen10, "",
       other3},
      {"a named file not there, one beside",
       dots,
       true,
       "c.pal",
       ScreenMode::kScreen10,
       "palette dots without their palette: DIR/c.pal is not there",
       {}},
      {"a named file before a whole image's own",
       WholeImage(),
       false,
       "b.pal",
       ScreenMode::kScreen10,
       "",
       {255, 255, 255}},
      {"SCREEN 12 has no palette dot", dots, false, "", ScreenMode::kScreen12, "", s12},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::WriteFile(dir.File("a.s10"), c.image);
    if (c.beside) testing::WriteFile(dir.File("a.pal"), PaletteFile());
    std::vector<uint8_t> other(kPaletteFileLength);
    WritePaletteFile(Other(), other.data());
    testing::WriteFile(dir.File("b.pal"), other);
    RgbPicture shown;
    const PreviewResult result = LoadShownPicture(dir.File("a.s10"), c.screen, &shown,
                                                  c.named.empty() ? "" : dir.File(c.named));
    if (c.message.empty()) {
      ASSERT_EQ(PreviewError::kNone, result.error) << c.what << ": " << MessageOf(result);
      EXPECT_EQ(c.dot, std::vector<uint8_t>(shown.rgb.begin(), shown.rgb.begin() + 3)) << c.what;
    } else {
      std::string message = c.message;
      message.replace(message.find("DIR"), 3, dir.File("").substr(0, dir.File("").size() - 1));
      EXPECT_EQ(PreviewError::kPaletteMissing, result.error) << c.what;
      EXPECT_EQ(dir.File("a.s10"), result.about) << c.what;
      EXPECT_EQ(message, MessageOf(result)) << c.what;
    }
  }
}

}  // namespace
}  // namespace orvan
