// The colour of one dot from its Y and its block's (J, K), as the V9958 forms
// it, and the level of a palette colour on the same scale. The encoder's
// candidate palette, the preview and the icon all use these rules.
#pragma once

#include <algorithm>
#include <cstdint>

namespace orvan {

// One colour on the 5-bit scale of the video DAC (each channel 0..31).
struct Rgb5 {
  int32_t r;
  int32_t g;
  int32_t b;
};

// R = Y + J, G = Y + K, B = (5 Y - 2 J - K + 2) / 4 rounded down, each
// clamped to 0..31.
constexpr Rgb5 DecodeYjk(int32_t y, int32_t j, int32_t k) {
  return Rgb5{std::clamp(y + j, 0, 31), std::clamp(y + k, 0, 31),
              // Blue rounds to nearest with halves upward; the shift floors
              // negative sums, which all clamp to 0 anyway.
              std::clamp((5 * y - 2 * j - k + 2) >> 2, 0, 31)};
}

// A palette level v (0..7) on the 5-bit scale: its three bits, then its top
// two again (0, 4, 9, 13, 18, 22, 27, 31), so that 7 reaches full 31. Seen
// in openMSX, dot for dot: a palette dot then shows like a YJK level.
constexpr int32_t PaletteLevel5(int32_t v) { return (v << 2) | (v >> 1); }

}  // namespace orvan
