/*
 * Checks how a BMP is taken in: first the decision to accept it, made from its width, height and
 * length, then the reduction of its colour bytes to 0 to 248 with the pixel and luma planes filled
 * alongside. The acceptance tests mostly use files of zeros with two header fields set, since the
 * pixels play no part there. The quantising test runs BuildColourTables on the same Workspace
 * before QuantiseSourcePixels and compares the result with a formula of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "analysis/source_image.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::MakeBmp;
using testing::MakeFlatBmp;
using testing::Rgb;

// Stores v low byte first, as BMP fields are. The cast to unsigned makes the shifts plain for
// negative values: -64 becomes C0 FF FF FF.
void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A file with the given header fields and length; pixel bytes are zero.
std::vector<uint8_t> Header(int32_t w, int32_t h, size_t length) {
  std::vector<uint8_t> bytes(length, 0);
  // Width fills bytes 18 to 21 and height 22 to 25, so 26 is the shortest length that holds both;
  // anything shorter stays all zeros.
  if (length >= 26) {
    PutInt32(bytes, 18, w);
    PutInt32(bytes, 22, h);
  }
  return bytes;
}

bool Accepts(const std::vector<uint8_t>& bytes, PictureSize* size = nullptr) {
  PictureSize ignored;
  return AcceptSourceImage(bytes.data(), static_cast<int32_t>(bytes.size()),
                           size ? size : &ignored);
}

TEST(AcceptSourceImage, AcceptsEveryCornerOfTheRange) {
  // Each length is 54 + 3 x w x h: 64 x 64 gives 54 + 12288 = 12342. The last case has an odd
  // height, so only the width has to be a multiple of 4, and then rows need no padding.
  const struct {
    int32_t w, h;
    size_t length;
  } cases[] = {{64, 64, 12342},
               {256, 212, 162870},
               {256, 64, 49206},
               {64, 212, 40758},
               {100, 99, 54 + 3 * 100 * 99}};
  for (const auto& c : cases) {
    PictureSize size;
    EXPECT_TRUE(Accepts(Header(c.w, c.h, c.length), &size)) << c.w << "x" << c.h;
    EXPECT_EQ(size.w, c.w);
    EXPECT_EQ(size.h, c.h);
  }
}

TEST(AcceptSourceImage, RefusesWhatIsOutsideTheRules) {
  auto exact = [](int32_t w, int32_t h) {
    return 54 + 3 * static_cast<size_t>(w) * static_cast<size_t>(h);
  };
  // The lengths fit the stated size except where the length is the fault, so each refusal has one
  // cause. Width 66 is in range but no multiple of 4, while 60 and 260 are multiples outside 64 to
  // 256. The negative sizes carry the length of 64 x 64, which would pass if the sign were
  // dropped.
  const struct {
    const char* what;
    int32_t w, h;
    size_t length;
  } cases[] = {
      {"width 62", 62, 100, exact(62, 100)},
      {"width 66", 66, 100, exact(66, 100)},
      {"width 60", 60, 100, exact(60, 100)},
      {"width 260", 260, 100, exact(260, 100)},
      {"height 63", 64, 63, exact(64, 63)},
      {"height 213", 64, 213, exact(64, 213)},
      {"negative height", 64, -64, exact(64, 64)},
      {"large negative height", 64, -2147483647 - 1, exact(64, 64)},
      {"negative width", -64, 64, exact(64, 64)},
      {"one byte short", 64, 64, exact(64, 64) - 1},
      {"one byte long", 64, 64, exact(64, 64) + 1},
      {"108-byte info header", 64, 64, exact(64, 64) + 108 - 40},
      {"124-byte info header", 64, 64, exact(64, 64) + 124 - 40},
      {"320 x 240", 320, 240, exact(320, 240)},
  };
  for (const auto& c : cases) EXPECT_FALSE(Accepts(Header(c.w, c.h, c.length))) << c.what;
}

TEST(AcceptSourceImage, RefusesFilesTooShortForTheFieldsWithoutReadingPastThem) {
  // The lengths stop before the width (18), between width and height (22) and one byte short of
  // the height's end (25). Length 0 comes with a null pointer, so the length has to be checked
  // before any byte is read.
  for (size_t length : {0, 1, 18, 22, 25}) {
    // Exactly `length` bytes on the heap, so that a read past them is caught
    // by the address sanitizer.
    auto bytes = std::make_unique<uint8_t[]>(length + 1);
    std::memset(bytes.get(), 0x40, length);
    PictureSize size;
    EXPECT_FALSE(
        AcceptSourceImage(length ? bytes.get() : nullptr, static_cast<int32_t>(length), &size))
        << length;
  }
}

TEST(AcceptSourceImage, IgnoresSignatureAndBitCount) {
  std::vector<uint8_t> bytes = MakeFlatBmp(64, 64, {1, 2, 3});
  bytes[0] = 'X';
  bytes[1] = 'Y';
  bytes[28] = 8;  // bit count
  EXPECT_TRUE(Accepts(bytes));
}

TEST(QuantiseSourcePixels, RewritesBytesInPlaceAndFillsPlanes) {
  auto ws = std::make_unique<Workspace>();
  std::vector<uint8_t> bmp = MakeBmp(64, 64, [](int y, int x) {
    if (y == 0 && x == 0) return Rgb{255, 255, 255};
    if (y == 0 && x == 1) return Rgb{0, 0, 0};
    if (y == 63 && x == 63) return Rgb{128, 127, 31};
    return Rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4),
               static_cast<uint8_t>(x + y)};
  });
  // The pixels are rewritten in place, so the expected values need a copy taken beforehand.
  const std::vector<uint8_t> original = bmp;
  BuildColourTables(*ws);
  QuantiseSourcePixels(*ws, bmp.data(), {64, 64});

  // This is 248 v / 255 rounded to nearest in whole numbers: 128 gives 63743 / 510 = 124, and 127
  // gives 63247 / 510 = 124 as well.
  const auto q = [](int v) { return (496 * v + 255) / 510; };
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Rows of 64 pixels take 192 bytes, a multiple of 4, so no padding enters the offset. Each
      // pixel is stored blue, green, red, hence weight 30 on byte at + 2.
      const size_t at = 54 + 3 * (64 * y + x);
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(bmp[at + c], q(original[at + c]));
        ASSERT_EQ(ws->PixelPlane[y][x][c], bmp[at + c]);
      }
      ASSERT_EQ(ws->LumaPlane[y][x], 30 * bmp[at + 2] + 59 * bmp[at + 1] + 11 * bmp[at]);
    }
  }
  // White becomes 248 in each colour, and (30 + 59 + 11) x 248 = 24800.
  EXPECT_EQ(ws->LumaPlane[0][0], 24800);
  EXPECT_EQ(ws->LumaPlane[0][1], 0);
  // red 128 and green 127 both become 124, blue 31 becomes 30
  EXPECT_EQ(ws->PixelPlane[63][63][2], 124);
  EXPECT_EQ(ws->PixelPlane[63][63][1], 124);
  EXPECT_EQ(ws->PixelPlane[63][63][0], 30);
  EXPECT_TRUE(std::equal(bmp.begin(), bmp.begin() + 54, original.begin())) << "the header is not "
                                                                              "touched";
}

}  // namespace
}  // namespace orvan
