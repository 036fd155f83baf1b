// The palette's two files: the bytes BASIC's BLOAD ,S and COLOR=RESTORE
// expect, read back, and the damaged files refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/screen_palette.h"

namespace orvan {
namespace {

// The masks keep each level in 0 to 7, the range the readers accept, and mix the three differently
// so that swapped colours show: entry 10 is red 10 & 7 = 2, green 30 & 7 = 6, blue -3 & 7 = 5.
// Entry 0 keeps its default.
ScreenPalette Sample() {
  ScreenPalette palette;
  for (int n = 1; n < kPaletteSize; ++n) {
    palette.entry[static_cast<size_t>(n)] =
        PaletteColour{static_cast<uint8_t>(n & 7), static_cast<uint8_t>((n * 3) & 7),
                      static_cast<uint8_t>((7 - n) & 7)};
  }
  return palette;
}

TEST(ScreenPalette, PaletteFileIsTheBsaveOfBasicsTable) {
  ScreenPalette palette;
  palette.entry[1] = PaletteColour{7, 2, 5};
  palette.entry[15] = PaletteColour{1, 6, 3};
  std::vector<uint8_t> file(kPaletteFileLength);
  WritePaletteFile(palette, file.data());
  // The addresses are stored low byte first: FA80H to FA9FH, the end included, is 32 bytes, two
  // for each of 16 entries. With the 7 header bytes the file is 39 long.
  const std::vector<uint8_t> head = {0xFE, 0x80, 0xFA, 0x9F, 0xFA, 0x00, 0x00};
  EXPECT_EQ(head, std::vector<uint8_t>(file.begin(), file.begin() + kHeaderSize));
  // Entry n at FA80H + 2 n: red x 16 + blue, then green.
  EXPECT_EQ(0x75, file[kHeaderSize + 2]);
  EXPECT_EQ(0x02, file[kHeaderSize + 3]);
  // Entry 15 sits at 2 x 15 = 30, the last two bytes of the table: red 1 and blue 3 share 0x13,
  // green 6 follows.
  EXPECT_EQ(0x13, file[kHeaderSize + 30]);
  EXPECT_EQ(0x06, file[kHeaderSize + 31]);
  ScreenPalette read;
  ASSERT_EQ(PaletteFileError::kNone, ReadPaletteFile(file.data(), kPaletteFileLength, &read));
  EXPECT_TRUE(read == palette);
}

TEST(ScreenPalette, WholeImageHoldsTheLinesThenThePaletteInItsPlace) {
  const int32_t h = 5;
  std::vector<uint8_t> lines(static_cast<size_t>(h) * kLineBytes);
  // The bytes run 1, 8, 15 and so on, so lines written one byte off would not compare equal.
  for (size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<uint8_t>(i * 7 + 1);
  // Filled with 0xAA, so that the zeros expected between the lines and the palette must come from
  // the writer, not from a fresh buffer.
  std::vector<uint8_t> file(kWholeImageLength, 0xAA);
  WriteWholeImage(lines.data(), h, Sample(), file.data());
  const std::vector<uint8_t> head = {0xFE, 0x00, 0x00, 0x9F, 0xFA, 0x00, 0x00};
  EXPECT_EQ(head, std::vector<uint8_t>(file.begin(), file.begin() + kHeaderSize));
  EXPECT_EQ(lines, std::vector<uint8_t>(file.begin() + kHeaderSize,
                                        file.begin() + kHeaderSize + lines.size()));
  // The image loads from address 0, so address a is file byte kHeaderSize + a, and the gap ends
  // where the palette table begins.
  for (size_t at = kHeaderSize + lines.size();
       at < kHeaderSize + static_cast<size_t>(kPaletteTableAddress); ++at) {
    ASSERT_EQ(0, file[at]) << "byte " << at;
  }
  ScreenPalette read;
  ASSERT_EQ(PaletteFileError::kNone, ReadWholeImagePalette(file.data(), kWholeImageLength, &read));
  EXPECT_TRUE(read == Sample());
}

struct Damage {
  int64_t length;  // as read
  size_t at;       // a byte changed ...
  std::string what;
  PaletteFileError error;
  bool whole;     // the whole image, or the palette file
  uint8_t value;  // ... to this
};

TEST(ScreenPalette, DamagedFilesAreRefusedWithTheirReason) {
  // The length cases write 0xFE over the 0xFE already at byte 0, which leaves the length as the
  // one fault. In the table, kHeaderSize + 4 is entry 2's red and blue byte: 0x80 is the bit above
  // red's three, 0x08 the bit above blue's. The byte after it is that entry's green.
  const Damage cases[] = {
      {kPaletteFileLength - 1, 0, "palette cut short", PaletteFileError::kLength, false, 0xFE},
      {kPaletteFileLength + 1, 0, "palette too long", PaletteFileError::kLength, false, 0xFE},
      {kPaletteFileLength, 0, "palette not BSAVE", PaletteFileError::kHeader, false, 0x00},
      {kPaletteFileLength, 1, "palette elsewhere", PaletteFileError::kHeader, false, 0x00},
      {kPaletteFileLength, 4, "palette's end moved", PaletteFileError::kHeader, false, 0xFB},
      {kPaletteFileLength, kHeaderSize + 4, "red's high bit", PaletteFileError::kBits, false, 0x80},
      {kPaletteFileLength, kHeaderSize + 4, "blue's high bit", PaletteFileError::kBits, false,
       0x08},
      {kPaletteFileLength, kHeaderSize + 5, "green above 7", PaletteFileError::kBits, false, 0x08},
      {kWholeImageLength - 1, 0, "image cut short", PaletteFileError::kLength, true, 0xFE},
      {kWholeImageLength, 2, "image not from 0", PaletteFileError::kHeader, true, 0x01},
      {kWholeImageLength, kHeaderSize + kPaletteTableAddress + 31, "image's green above 7",
       PaletteFileError::kBits, true, 0x10},
  };
  for (const Damage& c : cases) {
    // One byte longer than a whole image, so that the length claimed in each case, the too long
    // ones included, stays inside the buffer.
    std::vector<uint8_t> file(static_cast<size_t>(kWholeImageLength) + 1);
    if (c.whole) {
      const std::vector<uint8_t> lines(kLineBytes, 0x11);
      WriteWholeImage(lines.data(), 1, Sample(), file.data());
    } else {
      WritePaletteFile(Sample(), file.data());
    }
    file[c.at] = c.value;
    // Holds known entries before the call, for the check that a refused read leaves the caller's
    // palette alone.
    ScreenPalette read = Sample();
    const PaletteFileError error = c.whole ? ReadWholeImagePalette(file.data(), c.length, &read)
                                           : ReadPaletteFile(file.data(), c.length, &read);
    EXPECT_EQ(c.error, error) << c.what;
    EXPECT_TRUE(read == Sample()) << c.what << ": the palette was changed";
  }
}

}  // namespace
}  // namespace orvan
