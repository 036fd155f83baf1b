// Draws the bundled test card: a 256 x 212 24-bit BMP with colour bars, a
// hue/brightness field, grey ramps, flat patches, a shaded ball and fine
// detail, so that a conversion shows how the encoder copes with each. Another
// size draws the same card scaled (each dot from the nearest dot of the full
// card). Usage: make_testcard OUT.bmp [WIDTH HEIGHT]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bmp_writer.h"

namespace {

constexpr int kW = 256;
constexpr int kH = 212;

struct Rgb {
  double r, g, b;
};

Rgb Hue(double h) {  // h in [0, 1): fully saturated colour wheel
  const double x = h * 6.0;
  const int sector = static_cast<int>(x) % 6;
  const double f = x - std::floor(x);
  switch (sector) {
    case 0:
      return {1, f, 0};
    case 1:
      return {1 - f, 1, 0};
    case 2:
      return {0, 1, f};
    case 3:
      return {0, 1 - f, 1};
    case 4:
      return {f, 0, 1};
    default:
      return {1, 0, 1 - f};
  }
}

// Picture coordinates: (x, y) with y = 0 the top line.
Rgb Pixel(int x, int y) {
  if (y < 24) {  // colour bars: white, yellow, cyan, green, magenta, red, blue, black
    static const Rgb bars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    return bars[x / 32];
  }
  if (y < 88) {  // hue across, from full brightness down to dark
    const Rgb c = Hue(x / 256.0);
    const double v = 1.0 - (y - 24) / 80.0;
    return {c.r * v, c.g * v, c.b * v};
  }
  if (y < 104) {  // smooth grey ramp above a stepped one
    const double g = x / 255.0;
    const int level = x / 16;  // 16 steps of 16 dots
    const double step = level / 15.0;
    return y < 96 ? Rgb{g, g, g} : Rgb{step, step, step};
  }
  if (y < 176) {
    if (x < 96) {  // a shaded ball on a flat sky
      const double dx = x - 48.0, dy = y - 140.0, r2 = dx * dx + dy * dy;
      if (r2 < 30.0 * 30.0) {
        const double shade = std::clamp(1.0 - std::sqrt(r2) / 34.0 + (-dx - dy) / 80.0, 0.1, 1.0);
        return {0.95 * shade, 0.45 * shade, 0.2 * shade};
      }
      return {0.45, 0.65, 0.9};
    }
    if (x < 160) {  // flat patches: skin, olive, navy, pale pink
      static const Rgb patches[4] = {
          {0.96, 0.8, 0.69}, {0.5, 0.5, 0.2}, {0.1, 0.12, 0.35}, {1, 0.85, 0.9}};
      return patches[((y - 104) / 36) * 2 + (x - 96) / 32];
    }
    // zone plate: rings that get finer outwards
    const double dx = x - 208.0, dy = y - 140.0;
    const double v = 0.5 + 0.5 * std::cos((dx * dx + dy * dy) / 60.0);
    return {v, v, v};
  }
  // fine detail: a one-dot checkerboard, coloured stripes and thin lines
  if (x < 64) return ((x + y) & 1) ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
  if (x < 128) return (x & 1) ? Rgb{1, 0, 0} : Rgb{0, 0.8, 1};
  if (x < 192) return (y % 4 == 0) ? Rgb{1, 1, 0} : Rgb{0.2, 0, 0.4};
  return ((x / 2 + y / 2) & 1) ? Rgb{0.9, 0.1, 0.5} : Rgb{0.1, 0.6, 0.2};
}

uint8_t ToByte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// A picture side in the converter's range, or 0.
int SideOf(const char* text, int low, int high) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return (*end == '\0' && v >= low && v <= high) ? static_cast<int>(v) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc == 4 ? SideOf(argv[2], 64, 256) : kW;
  const int h = argc == 4 ? SideOf(argv[3], 64, 212) : kH;
  if ((argc != 2 && argc != 4) || w == 0 || w % 4 != 0 || h == 0) {
    std::fprintf(stderr,
                 "usage: make_testcard OUT.bmp [WIDTH HEIGHT]  (64..256, a multiple of 4; "
                 "64..212)\n");
    return 2;
  }
  const std::vector<uint8_t> bmp = orvan::MakeBmp(w, h, [w, h](int row, int x) {
    const Rgb c = Pixel(x * kW / w, (h - 1 - row) * kH / h);  // rows are stored bottom-up
    return orvan::Rgb8{ToByte(c.r), ToByte(c.g), ToByte(c.b)};
  });
  if (!orvan::WriteBytes(argv[1], bmp)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
