// Partly transparent dots laid over the background, as the command line's
// decoder lays them: libvips' flatten of 8-bit dots, which takes each stored
// value (not premultiplied by its alpha) and rounds down,
//   (value * alpha + background * (255 - alpha)) / 255.
// The web page decodes in the browser, whose dots it composites here, so
// that a semi-transparent picture gives the command line's bytes there too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvan {

constexpr uint8_t FlattenDot(uint8_t value, uint8_t alpha, uint8_t background) {
  return static_cast<uint8_t>((value * alpha + background * (255 - alpha)) / 255);
}

// `dots` dots of red, green, blue, alpha into red, green, blue.
inline void FlattenRgba(const uint8_t* rgba, size_t dots, const uint8_t background[3],
                        uint8_t* rgb) {
  for (size_t i = 0; i < dots; ++i, rgba += 4, rgb += 3) {
    for (int c = 0; c < 3; ++c) rgb[c] = FlattenDot(rgba[c], rgba[3], background[c]);
  }
}

}  // namespace orvan
