// The application icon's drawing, free of any toolkit so that both dialogs
// share it: a small screen whose four columns share one chroma pair and
// differ only in luminance, the way four dots of a YJK block do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/yjk_colour.h"

namespace orvan {

// A YJK colour as the screen shows it, opaque, each 5-bit channel scaled by 8.
inline uint32_t YjkArgb(int y, int j, int k) {
  const Rgb5 c = DecodeYjk(y, j, k);
  return 0xFF000000u | static_cast<uint32_t>(8 * c.r) << 16 | static_cast<uint32_t>(8 * c.g) << 8 |
         static_cast<uint32_t>(8 * c.b);
}

// n x n pixels, top line first, 0 where the icon is transparent; laid out on
// a 16 x 16 grid, so n is a multiple of 16.
inline std::vector<uint32_t> DrawIconArgb(int n) {
  std::vector<uint32_t> pixels(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
  const auto fill = [&](int x, int y, int w, int h, uint32_t argb) {
    for (int row = y; row < y + h; ++row) {
      std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(row) * n + x, w, argb);
    }
  };
  const int u = n / 16;  // one grid step
  const uint32_t frame = 0xFF30364Au;
  // Body of the screen, then its stand.
  fill(0, u, n, 12 * u, frame);
  fill(u, 2 * u, n - 2 * u, 10 * u, 0xFF10121Cu);
  fill(6 * u, 13 * u, 4 * u, u, frame);
  fill(4 * u, 14 * u, 8 * u, u, frame);
  // Four dots of one block: one (J, K), rising Y.
  const int levels[4] = {5, 12, 19, 26};
  for (int i = 0; i < 4; ++i) fill((2 + 3 * i) * u, 3 * u, 3 * u, 8 * u, YjkArgb(levels[i], 8, 2));
  return pixels;
}

}  // namespace orvan
