/*
 * Converts between top-down RGB pixels and the one BMP layout the program takes: 24 bits a dot,
 * bottom-up rows, pixels at a fixed offset. The accept functions check the header's sizes against
 * the byte count and fill in the picture size. Reading does no checks of its own, so it needs a
 * size that one of them accepted for the same bytes.
 */
#include "format/accepted_bmp.h"

#include <algorithm>
#include <cstddef>

namespace orvan {
namespace {

int32_t ReadInt32(const uint8_t* p) {
  // The bytes are widened to unsigned first, so that shifting the top one by 24 cannot overflow a
  // signed int.
  const uint32_t v =
      uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  return static_cast<int32_t>(v);
}

void PutInt32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The caller provides kPixelOffset + 3 * w * h bytes. No row padding is written, so w must be a
// multiple of 4 for the rows to be valid BMP rows.
void WriteAcceptedBmp(const uint8_t* rgb, int32_t w, int32_t h, uint8_t* bmp) {
  const uint32_t pixels = 3 * static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
  // Fields not set below stay 0, among them the compression field, where 0 means plain
  // uncompressed dots.
  std::fill(bmp, bmp + kPixelOffset, uint8_t{0});
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutInt32(bmp + 2, kPixelOffset + pixels);
  PutInt32(bmp + 10, kPixelOffset);
  PutInt32(bmp + 14, 40);
  PutInt32(bmp + 18, static_cast<uint32_t>(w));
  PutInt32(bmp + 22, static_cast<uint32_t>(h));
  bmp[26] = 1;
  bmp[28] = 24;
  PutInt32(bmp + 34, pixels);
  // The file's rows go bottom up, its dots blue, green, red.
  uint8_t* out = bmp + kPixelOffset;
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* in = rgb + 3 * static_cast<size_t>(w) * y;
    for (int32_t x = 0; x < w; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
}

namespace {

// The accepted form: width and length, and a height of min_lines to max_lines.
bool AcceptImageOfLines(const uint8_t* bytes, int32_t length, int32_t min_lines, int32_t max_lines,
                        PictureSize* size) {
  // The height field ends at byte 25, so 26 bytes are the least that can be read here.
  if (bytes == nullptr || length < 26) return false;
  const int32_t w = ReadInt32(bytes + 18);
  const int32_t h = ReadInt32(bytes + 22);
  // With w a multiple of 4 a row of 3 * w bytes is already aligned to 4, and the length needs no
  // padding term.
  if ((w & 3) != 0) return false;
  if (w < 64 || w > kMaxWidth) return false;
  // This also refuses negative heights, which BMP uses for top-down rows.
  if (h < min_lines || h > max_lines) return false;
  // The sizes are bounded before they are multiplied. A 64 x 64 image must have exactly 12288
  // bytes after kPixelOffset.
  if (length != w * h * 3 + kPixelOffset) return false;
  size->w = w;
  size->h = h;
  return true;
}

}  // namespace

bool AcceptSourceImage(const uint8_t* bytes, int32_t length, PictureSize* size) {
  return AcceptImageOfLines(bytes, length, 64, kMaxHeight, size);
}

bool AcceptFrameImage(const uint8_t* bytes, int32_t length, PictureSize* size) {
  // Starting one line above the source limit keeps the two accepted forms apart: no image passes
  // both.
  return AcceptImageOfLines(bytes, length, kMaxHeight + 1, kMaxFrameLines, size);
}

bool IsTallerThanFrame(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length < 26) return false;
  const int32_t w = ReadInt32(bytes + 18);
  const int32_t h = ReadInt32(bytes + 22);
  // The length is checked in 64 bits: a height this large overflows 32.
  return (w & 3) == 0 && w >= 64 && w <= kMaxWidth && h > kMaxFrameLines &&
         static_cast<int64_t>(length) == static_cast<int64_t>(w) * h * 3 + kPixelOffset;
}

void ReadAcceptedBmp(const uint8_t* bmp, PictureSize size, std::vector<uint8_t>* rgb) {
  rgb->resize(static_cast<size_t>(size.w) * static_cast<size_t>(size.h) * 3);
  for (int32_t line = 0; line < size.h; ++line) {
    // File rows run bottom-up and store blue, green, red.
    const uint8_t* src = bmp + kPixelOffset + static_cast<size_t>(size.h - 1 - line) * size.w * 3;
    uint8_t* dst = rgb->data() + static_cast<size_t>(line) * size.w * 3;
    for (int32_t x = 0; x < size.w; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

}  // namespace orvan
