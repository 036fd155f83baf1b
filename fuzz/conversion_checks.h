// What both conversion fuzzers check the same way: acceptance against the
// rule worked out in 64-bit arithmetic, and the screen image's layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/options.h"
#include "fuzz_check.h"
#include "output/screen_file.h"

namespace orvan {

inline int64_t ReadLittle32(const uint8_t* p) {
  const uint32_t v =
      uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  return static_cast<int32_t>(v);
}

// The acceptance rule worked out in 64-bit arithmetic, to compare with the
// 32-bit one of the converter: for pictures of min_lines to max_lines lines.
inline bool ExpectAcceptedLines(const uint8_t* bytes, size_t length, int64_t min_lines,
                                int64_t max_lines, PictureSize* size) {
  if (length < 26) return false;
  const int64_t w = ReadLittle32(bytes + 18);
  const int64_t h = ReadLittle32(bytes + 22);
  if (w % 4 != 0 || w < 64 || w > 256 || h < min_lines || h > max_lines) return false;
  if (static_cast<int64_t>(length) != 54 + 3 * w * h) return false;
  size->w = static_cast<int32_t>(w);
  size->h = static_cast<int32_t>(h);
  return true;
}

// A screen's picture: 64 to 212 lines.
inline bool ExpectAccepted(const uint8_t* bytes, size_t length, PictureSize* size) {
  return ExpectAcceptedLines(bytes, length, 64, 212, size);
}

// The BSAVE header of a picture of `size`, and nothing but zeros outside
// its lines and columns.
inline void CheckScreen(const uint8_t* screen, const PictureSize& size) {
  const int32_t end_address = kLineBytes * size.h - 1;
  FUZZ_CHECK(screen[0] == kBsaveTypeByte && screen[1] == 0 && screen[2] == 0 && screen[5] == 0 &&
             screen[6] == 0);
  FUZZ_CHECK(screen[3] == (end_address & 0xFF) && screen[4] == (end_address >> 8));
  for (int32_t line = 0; line < kScreenLines; ++line) {
    const uint8_t* bytes = screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line;
    for (int32_t x = line < size.h ? size.w : 0; x < kLineBytes; ++x) FUZZ_CHECK(bytes[x] == 0);
  }
}

// The options an input's first byte chooses: bit 0 SCREEN 10, bit 1
// intermediate colours, bit 2 the BSAVE header; bit 3 runs the palette-dots
// encoder too.
inline ConversionOptions OptionsOfByte(uint8_t flags) {
  return MakeConversionOptions((flags & 1) == 0, (flags & 2) != 0, (flags & 4) != 0);
}
inline bool PaletteDotsOfByte(uint8_t flags) { return (flags & 8) != 0; }

}  // namespace orvan
