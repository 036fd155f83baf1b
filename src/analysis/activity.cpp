/*
 * Measures how far each pixel differs from its eight neighbours and turns that into an error
 * weight and a smooth or busy flag. The activity goes into the fourth channel of PixelPlane, where
 * the flag pass reads it, so a row needs its activity before its flags. Busy cells surround the
 * picture in the flag grid.
 */
#include "analysis/activity.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvan {
namespace {

int32_t Square(int32_t d) { return d * d; }

}  // namespace

void ComputeActivity(Workspace& ws, PictureSize size) { ComputeActivityRows(ws, size, 0, size.h); }

void ComputeActivityRows(Workspace& ws, PictureSize size, int32_t y_begin, int32_t y_end) {
  const int32_t w = size.w;
  const int32_t h = size.h;
  // Blue, green, red: the channel weights of the colour error, in file order.
  static constexpr int32_t kChannelWeight[3] = {2, 4, 3};
  for (int32_t y = y_begin; y < y_end; ++y) {
    // At an edge the row or column itself stands in for the missing one, so in the top row the
    // difference straight up is 0.
    const int32_t yu = std::max(y - 1, 0);
    const int32_t yd = std::min(y + 1, h - 1);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t xl = std::max(x - 1, 0);
      const int32_t xr = std::min(x + 1, w - 1);
      int32_t sum = 0;
      for (int c = 0; c < 3; ++c) {
        auto P = [&](int32_t r, int32_t s) { return ws.PixelPlane[r][s][c]; };
        const int32_t v = P(y, x);
        int32_t s = Square(v - P(yu, x)) + Square(v - P(yd, x)) + Square(v - P(y, xl)) +
                    Square(v - P(y, xr));
        s += Square(v - P(yu, xl)) / 2 + Square(v - P(yu, xr)) / 2 + Square(v - P(yd, xl)) / 2 +
             Square(v - P(yd, xr)) / 2;
        // The added 1 makes a flat channel give 32. A blue step of 3 to one direct neighbour gives
        // 9 * 2 / 6 + 1 = 4, so a is 64; with green and red flat the activity is 128 / 3 = 42.
        const int32_t n = s * kChannelWeight[c] / 6 + 1;
        const int32_t a = static_cast<int32_t>(32.0 * std::sqrt(static_cast<double>(n)));
        // The cap limits one channel's share: with the others flat, (511 + 32 + 32) / 3 = 191 is
        // busy in SCREEN 12 but smooth in SCREEN 10.
        sum += std::min(a, 511);
      }
      const int32_t activity = std::min(sum / 3, 255);
      ws.PixelPlane[y][x][3] = activity;
      ws.WeightPlane[y][x] = 255 - activity + 64;
    }
  }
}

void BuildSmoothnessFlags(Workspace& ws, PictureSize size, const ConversionOptions& options) {
  BuildFlagsOutsidePicture(ws, size);
  BuildSmoothnessFlagRows(ws, size, options, 0, size.h);
}

void BuildFlagsOutsidePicture(Workspace& ws, PictureSize size) {
  const int32_t h = size.h;
  std::fill(std::begin(ws.SmoothnessFlags[0]), std::end(ws.SmoothnessFlags[0]), 1);
  // Runs to the end of the grid, so no flags of a taller picture remain below this one.
  std::fill(
      &ws.SmoothnessFlags[h + 1][0],
      &ws.SmoothnessFlags[0][0] + static_cast<ptrdiff_t>(ws.SmoothnessFlagRows) * kFlagColumns, 1);
}

void BuildSmoothnessFlagRows(Workspace& ws, PictureSize size, const ConversionOptions& options,
                             int32_t y_begin, int32_t y_end) {
  const int32_t w = size.w;
  const int32_t busy_threshold = 64 * ModeIndex(options.screen) + 128;
  for (int32_t y = y_begin; y < y_end; ++y) {
    int32_t* flags = ws.SmoothnessFlags[y + 1];
    // Left of the picture and right of it the grid row stays busy.
    flags[0] = 1;
    for (int32_t x = 0; x < w; ++x) flags[x + 1] = ws.PixelPlane[y][x][3] >= busy_threshold ? 1 : 0;
    std::fill(flags + w + 1, flags + kFlagColumns, 1);
  }
}

}  // namespace orvan
