// The colour of one dot from its Y and its block's (J, K), as the V9958 forms
// it. The encoder's candidate palette, the preview and the icon all use this
// one rule.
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

}  // namespace orvan
