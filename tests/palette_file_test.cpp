// The palette's files as the program writes them beside an image: their
// names, and what is read back from the disk.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/screen_palette.h"
#include "output/palette_file.h"
#include "preview/screen_palette_lookup.h"
#include "test_support.h"

namespace orvan {
namespace {

TEST(PaletteFile, NameIsTheImagesWithItsExtensionReplaced) {
  struct Case {
    std::string image;
    std::string palette;
  };
  // The extension is looked for in the last path part alone, after its last dot. An upper-case
  // .S10 also gives a lower-case .pal, and a name without an extension gets .pal appended.
  const Case cases[] = {
      {"photo.s10", "photo.pal"},
      {"out/PIC.S10", "out/PIC.pal"},
      {"a.b/scan", "a.b/scan.pal"},  // a dot in a folder's name is no extension
      {"dir/.s10", "dir/.s10.pal"},  // nor one that starts the name
  };
  for (const Case& c : cases) EXPECT_EQ(c.palette, PaletteFilePath(c.image)) << c.image;
}

// Fills the entries from 1 upward and leaves entry 0 at its default; entry 5 becomes 5, 2, 2. The
// first and third values add up to 7, an odd number, so they differ in each filled entry and a
// reader that swaps them fails the comparison.
ScreenPalette Sample() {
  ScreenPalette palette;
  for (int n = 1; n < kPaletteSize; ++n) {
    palette.entry[static_cast<size_t>(n)] = PaletteColour{
        static_cast<uint8_t>(n % 8), static_cast<uint8_t>(n / 2), static_cast<uint8_t>(7 - n % 8)};
  }
  return palette;
}

TEST(PaletteFile, BothFormsReadBackFromTheDisk) {
  testing::TempDir dir;
  const int32_t h = 3;
  const ptrdiff_t bytes = static_cast<ptrdiff_t>(h) * kLineBytes;
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE, 0);
  // The pattern starts after the header and covers exactly h lines, wrapping at 256; the rest of
  // the buffer stays zero.
  for (ptrdiff_t i = 0; i < bytes; ++i)
    screen[static_cast<size_t>(kHeaderSize + i)] = static_cast<uint8_t>(i);

  const std::string pal = dir.File("a.pal");
  ASSERT_TRUE(SavePaletteFile(Sample(), pal, WriteStrategy{}).ok());
  const std::vector<uint8_t> small = testing::ReadFile(pal);
  ScreenPalette read;
  ASSERT_EQ(PaletteFileError::kNone,
            ReadPaletteFile(small.data(), static_cast<int64_t>(small.size()), &read));
  EXPECT_TRUE(read == Sample());

  const std::string whole = dir.File("a.s10");
  ASSERT_TRUE(SaveWholeImage(screen.data(), h, Sample(), whole, WriteStrategy{}).ok());
  const std::vector<uint8_t> big = testing::ReadFile(whole);
  ASSERT_EQ(PaletteFileError::kNone,
            ReadWholeImagePalette(big.data(), static_cast<int64_t>(big.size()), &read));
  EXPECT_TRUE(read == Sample());
  // Only the bytes of the h lines are compared, not the header or whatever follows them.
  EXPECT_EQ(
      std::vector<uint8_t>(screen.begin() + kHeaderSize, screen.begin() + kHeaderSize + bytes),
      std::vector<uint8_t>(big.begin() + kHeaderSize, big.begin() + kHeaderSize + bytes));
}

}  // namespace
}  // namespace orvan
