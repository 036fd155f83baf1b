/*
 * Maps each colour byte of an accepted picture to 0..248 through lookup tables and keeps a
 * weighted luma per pixel; BuildColourTables must have filled the tables first.
 */
#include "analysis/source_image.h"

#include <algorithm>
#include <cstddef>

namespace orvan {
void BuildColourTables(Workspace& ws) {
  static constexpr int32_t kLumaWeight[3] = {30, 59, 11};
  static constexpr int32_t kSquareWeight[3] = {3, 4, 2};
  for (int v = 0; v < 256; ++v) {
    // Add a half and truncate, exactly: no v falls on a tie, and the integer
    // form (496 v + 255) / 510 gives the same table.
    ws.QuantTable[v] =
        static_cast<int32_t>(v * 248.0 / 255.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    for (int c = 0; c < 3; ++c) ws.LumaTable[c][v] = kLumaWeight[c] * v;
  }
  // The index is shifted by 256 so that negative d works: d = -3 is entry 253, holding 27, 36 and
  // 18.
  for (int d = -256; d < 256; ++d) {
    for (int c = 0; c < 3; ++c) ws.SquareTable[c][d + 256] = kSquareWeight[c] * d * d;
  }
}

void QuantiseSourcePixels(Workspace& ws, uint8_t* source, PictureSize size) {
  QuantiseSourceRows(ws, source, size, 0, size.h);
}

void QuantiseSourceRows(Workspace& ws, uint8_t* source, PictureSize size, int32_t y_begin,
                        int32_t y_end) {
  const int32_t w = size.w;
  // Rows are taken as packed, with no padding between them.
  uint8_t* p = source + kPixelOffset + 3 * static_cast<size_t>(w) * y_begin;
  for (int32_t y = y_begin; y < y_end; ++y) {
    for (int32_t x = 0; x < w; ++x, p += 3) {
      for (int c = 0; c < 3; ++c) {
        // The source is overwritten, so a second pass would quantise again: 255 becomes 248, then
        // 241.
        p[c] = static_cast<uint8_t>(ws.QuantTable[p[c]]);
        ws.PixelPlane[y][x][c] = p[c];
      }
      // Pixel bytes run blue, green, red; the weights sum to 100, so white gives 24800.
      ws.LumaPlane[y][x] =
          ws.LumaTable[kRed][p[2]] + ws.LumaTable[kGreen][p[1]] + ws.LumaTable[kBlue][p[0]];
    }
  }
}


}  // namespace orvan
