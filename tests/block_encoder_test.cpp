/*
 * Checks the standard encoder from the inside out: packing four levels and a chroma pair into
 * bytes, laying a block's pixels out in slots, then whole pictures converted in memory. The
 * picture tests go through Convert, which hands the conversion a screen buffer filled with 0xAA,
 * and mostly read the result a block at a time with BlockAt. Lines count from the top of the
 * screen but file rows from the bottom, and the halftone pattern follows the file rows.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "conversion/job.h"
#include "conversion/stages.h"
#include "encoder/standard/block_encoder.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::MakeBmp;
using testing::MakeFlatBmp;
using testing::Rgb;
using Bytes4 = std::array<uint8_t, 4>;

// The picture is taken by value, so the conversion works on this function's own copy. EXPECT is
// used because ASSERT needs a void function; the buffer is returned even after a failure.
std::vector<uint8_t> Convert(Workspace& ws, std::vector<uint8_t> bmp,
                             const ConversionOptions& options) {
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE, 0xAA);
  const Status status = ConvertInMemory(ws, bmp.data(), static_cast<int32_t>(bmp.size()), options,
                                        ScreenBuffer(screen));
  EXPECT_TRUE(status.ok()) << MessageOf(status);
  return screen;
}

// Nothing is checked here: the line and x0 + 3 must lie inside the screen, and x0 must be a
// multiple of four to meet the start of a block.
Bytes4 BlockAt(const std::vector<uint8_t>& screen, int line, int x0) {
  const size_t at = static_cast<size_t>(kHeaderSize + int64_t{kLineBytes} * line + x0);
  return {screen[at], screen[at + 1], screen[at + 2], screen[at + 3]};
}

TEST(PackBlock, WorkedExampleAndSignedFields) {
  const int32_t levels[4] = {8, 8, 8, 8};
  uint8_t out[4];
  // Each byte is level << 3 plus three chroma bits, in the order K low, K high, J low, J high.
  // Here 8 << 3 = 0x40; K = -8 is 111000b and adds 0 and 7; J = 24 is 011000b and adds 0 and 3.
  PackBlock(levels, 24, -8, out);
  EXPECT_EQ((Bytes4{out[0], out[1], out[2], out[3]}), (Bytes4{0x40, 0x47, 0x40, 0x43}));

  const int32_t top[4] = {31, 0, 17, 2};
  PackBlock(top, -32, 31, out);  // J = 100000b, K = 011111b
  EXPECT_EQ((Bytes4{out[0], out[1], out[2], out[3]}),
            (Bytes4{0xF8 | 7, 0x00 | 3, 0x88 | 0, 0x10 | 4}));
}

TEST(GatherBlock, HalftoneSlotLayouts) {
  auto ws = std::make_unique<Workspace>();
  const uint8_t pixels[12] = {};
  const struct {
    int y;
    int flags[4];  // pixels x0 .. x0 + 3, 0 = smooth
    int halftone;
    int order[4];
    // With halftone on, a pair of smooth pixels gets modes 2 and 1; one busy pixel is enough to
    // leave its pair in plain order with mode 0.
    int mode[4];
  } cases[] = {
      {0, {0, 0, 0, 0}, 1, {1, 0, 3, 2}, {2, 1, 2, 1}},  // even file row: right pixel first
      {1, {0, 0, 0, 0}, 1, {0, 1, 2, 3}, {2, 1, 2, 1}},  // odd file row: left pixel first
      {2, {1, 1, 0, 0}, 1, {0, 1, 3, 2}, {0, 0, 2, 1}},  // only the right pair
      {3, {0, 1, 1, 0}, 1, {0, 1, 2, 3}, {0, 0, 0, 0}},  // one busy pixel in each pair
      {4, {0, 0, 0, 0}, 0, {0, 1, 2, 3}, {0, 0, 0, 0}},  // halftone off
  };
  for (const auto& c : cases) {
    const int x0 = 8;
    // Flags sit one row and one column in from the array's edge, so pixel (y, x) has its flag at
    // [y + 1][x + 1].
    for (int p = 0; p < 4; ++p) ws->SmoothnessFlags[c.y + 1][x0 + 1 + p] = c.flags[p];
    const uint8_t* cursor = pixels;
    Block block;
    GatherBlock(*ws, c.y, x0, cursor, c.halftone, block);
    EXPECT_EQ(cursor, pixels + 12);
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(block.slot_order[s], c.order[s]) << "row " << c.y << " slot " << s;
      EXPECT_EQ(block.slot_mode[s], c.mode[s]) << "row " << c.y << " slot " << s;
    }
  }
}

TEST(EncodePicture, UniformPicturesInEveryMode) {
  auto ws = std::make_unique<Workspace>();
  const struct {
    const char* what;
    Rgb colour;
    ScreenMode screen;
    int halftone;
    // Grey with halftone shows why the rows differ: 0x6A, 0x70 are levels 13, 14 and 0x72, 0x68
    // are levels 14, 13, while J and K are 2 in both.
    Bytes4 even_row;  // blocks of even file rows
    Bytes4 odd_row;
  } cases[] = {
      {"black S12", {0, 0, 0}, ScreenMode::kScreen12, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"black S12 halftone", {0, 0, 0}, ScreenMode::kScreen12, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"black S10 halftone", {0, 0, 0}, ScreenMode::kScreen10, 1, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"white S12",
       {255, 255, 255},
       ScreenMode::kScreen12,
       0,
       {0xF8, 0xF8, 0xF8, 0xF8},
       {0xF8, 0xF8, 0xF8, 0xF8}},
      {"white S12 halftone",
       {255, 255, 255},
       ScreenMode::kScreen12,
       1,
       {0xF8, 0xF8, 0xF8, 0xF8},
       {0xF8, 0xF8, 0xF8, 0xF8}},
      {"white S10",
       {255, 255, 255},
       ScreenMode::kScreen10,
       0,
       {0xF0, 0xF1, 0xF0, 0xF1},
       {0xF0, 0xF1, 0xF0, 0xF1}},
      {"white S10 halftone",
       {255, 255, 255},
       ScreenMode::kScreen10,
       1,
       {0xF0, 0xF1, 0xF0, 0xF1},
       {0xF0, 0xF1, 0xF0, 0xF1}},
      {"grey S12",
       {128, 128, 128},
       ScreenMode::kScreen12,
       0,
       {0x71, 0x70, 0x72, 0x70},
       {0x71, 0x70, 0x72, 0x70}},
      {"grey S12 halftone",
       {128, 128, 128},
       ScreenMode::kScreen12,
       1,
       {0x6A, 0x70, 0x6A, 0x70},
       {0x72, 0x68, 0x72, 0x68}},
  };
  const int w = 64, h = 65;  // odd height: file-row parity and screen-line parity differ
  for (const auto& c : cases) {
    const ConversionOptions options =
        MakeConversionOptions(c.screen == ScreenMode::kScreen12, c.halftone != 0, true);
    const std::vector<uint8_t> screen = Convert(*ws, MakeFlatBmp(w, h, c.colour), options);
    for (int line = 0; line < h; ++line) {
      const int file_row = h - 1 - line;
      for (int x0 = 0; x0 < w; x0 += 4) {
        ASSERT_EQ(BlockAt(screen, line, x0), (file_row % 2 == 0) ? c.even_row : c.odd_row)
            << c.what << " line " << line << " x0 " << x0;
      }
    }
    // Bit 3, the lowest bit of the level, is the attribute bit in SCREEN 10 and must stay clear in
    // every picture byte.
    if (c.screen == ScreenMode::kScreen10) {
      for (int line = 0; line < h; ++line)
        for (int x = 0; x < w; ++x) ASSERT_EQ(screen[kHeaderSize + kLineBytes * line + x] & 8, 0);
    }
  }
}

TEST(EncodePicture, NarrowAndShortPicturesLeaveTheRestZero) {
  auto ws = std::make_unique<Workspace>();
  const std::vector<uint8_t> screen =
      Convert(*ws, MakeFlatBmp(64, 64, {255, 255, 255}), MakeConversionOptions(true, true, true));
  for (int line = 0; line < 212; ++line) {
    for (int x = 0; x < 256; ++x) {
      const bool picture = line < 64 && x < 64;
      ASSERT_EQ(screen[kHeaderSize + kLineBytes * line + x], picture ? 0xF8 : 0)
          << line << "," << x;
    }
  }
  // The header's end address follows the picture's height, low byte first: 64 * 256 - 1 = 0x3FFF.
  EXPECT_EQ((std::vector<uint8_t>(screen.begin(), screen.begin() + 7)),
            (std::vector<uint8_t>{0xFE, 0, 0, 0xFF, 0x3F, 0, 0}));
}

TEST(EncodePicture, FileRowsGoBottomUpAndTheLastBlockEndsTheBuffer) {
  auto ws = std::make_unique<Workspace>();
  // File row 0 (the bottom line) black, everything else white; 256 x 212.
  const std::vector<uint8_t> bmp = MakeBmp(256, 212, [](int y, int) {
    return y == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  });
  const std::vector<uint8_t> screen = Convert(*ws, bmp, MakeConversionOptions(true, false, true));
  EXPECT_EQ(BlockAt(screen, 0, 0), (Bytes4{0xF8, 0xF8, 0xF8, 0xF8}));
  EXPECT_EQ(BlockAt(screen, 210, 252), (Bytes4{0xF8, 0xF8, 0xF8, 0xF8}));
  EXPECT_EQ(BlockAt(screen, 211, 0), (Bytes4{0, 0, 0, 0}));
  EXPECT_EQ(BlockAt(screen, 211, 252), (Bytes4{0, 0, 0, 0}));
  EXPECT_EQ(screen[3], 0xFF);
  EXPECT_EQ(screen[4], 0xD3);
}

}  // namespace
}  // namespace orvan
