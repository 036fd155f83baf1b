/*
 * Builds a picture's bytes in memory first; writing them to disk is a separate step that takes any
 * byte vector.
 */
#include "bmp_writer.h"

#include <cstddef>
#include <fstream>

namespace orvan {
namespace {

void PutInt32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, const std::function<Rgb8(int, int)>& pixel) {
  // Rows get no padding, so w must be a multiple of 4 to meet BMP's 4-byte row alignment: 64 dots
  // give 192 bytes.
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  std::vector<uint8_t> out(54 + pixels, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutInt32(out, 2, static_cast<uint32_t>(out.size()));
  PutInt32(out, 10, 54);
  PutInt32(out, 14, 40);
  PutInt32(out, 18, static_cast<uint32_t>(w));
  PutInt32(out, 22, static_cast<uint32_t>(h));
  // Two-byte fields; their high bytes stay zero from the vector's fill.
  out[26] = 1;
  out[28] = 24;
  PutInt32(out, 34, static_cast<uint32_t>(pixels));
  size_t at = 54;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb8 c = pixel(y, x);
      out[at++] = c.b;
      out[at++] = c.g;
      out[at++] = c.r;
    }
  }
  return out;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing flushes, so late write errors, like a failed open, still show in fail().
  file.close();
  return !file.fail();
}

}  // namespace orvan
