// Encodes the analysed picture block by block into the screen lines.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "core/workspace.h"
#include "encoder/standard/scoring.h"

namespace orvan {

// Clears the whole screen buffer and encodes every block of the picture into
// it. Returns the sum of the kept totals over all blocks (the encoder's
// weighted error of the picture).
int64_t EncodePicture(const Workspace& ws, const uint8_t* source, PictureSize size,
                      const ConversionOptions& options, ScreenBuffer screen);

// Gathers block (y, x0) from the read cursor (advanced by 12 bytes), searches
// all candidates and writes the four bytes to out. Returns the kept total.
int32_t EncodeBlock(const Workspace& ws, int32_t y, int32_t x0, const uint8_t*& cursor,
                    int halftone, ScreenMode screen_mode, uint8_t out[4]);

// Fills the targets, lumas, weights and the halftone slot layout of block
// (y, x0) from the read cursor, which it advances by 12 bytes.
void GatherBlock(const Workspace& ws, int32_t y, int32_t x0, const uint8_t*& cursor, int halftone,
                 Block& block);

// The four YJK bytes of a block: levels in bits 7..3, K low/high, J low/high.
void PackBlock(const int32_t best_y[4], int32_t best_j, int32_t best_k, uint8_t out[4]);

}  // namespace orvan
