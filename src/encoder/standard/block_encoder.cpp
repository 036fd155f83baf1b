/*
 * Encodes a picture by trying every chroma candidate on each run of four pixels. One read cursor
 * passes through all blocks, so they must be gathered in file order. Each block keeps the levels
 * and pair of its lowest total, which are packed into four screen bytes.
 */
#include "encoder/standard/block_encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace orvan {

void GatherBlock(const Workspace& ws, int32_t y, int32_t x0, const uint8_t*& cursor, int halftone,
                 Block& block) {
  // Resets a reused block to the default slots, which stay in force without halftone or where a
  // pair has a flag set.
  block = Block{};
  for (int p = 0; p < 4; ++p) {
    block.target[p][kRed] = cursor[2];
    block.target[p][kGreen] = cursor[1];
    block.target[p][kBlue] = cursor[0];
    cursor += 3;
    block.luma[p] = ws.LumaPlane[y][x0 + p];
    block.weight[p] = ws.WeightPlane[y][x0 + p];
  }
  if (halftone == 0) return;
  // The pixel whose error is carried alternates with the file row's parity.
  const int32_t parity = y & 1;
  const int32_t* flags = ws.SmoothnessFlags[y + 1];
  if (flags[x0 + 1] == 0 && flags[x0 + 2] == 0) {
    // On an even row slot 0 takes pixel 1 uncounted and slot 1 carries on pixel 0; an odd row
    // swaps the two.
    block.slot_order[0] = 1 - parity;
    block.slot_order[1] = parity;
    block.slot_mode[0] = kSlotUncounted;
    block.slot_mode[1] = kSlotCarry;
  }
  if (flags[x0 + 3] == 0 && flags[x0 + 4] == 0) {
    block.slot_order[2] = 3 - parity;
    block.slot_order[3] = 2 + parity;
    block.slot_mode[2] = kSlotUncounted;
    block.slot_mode[3] = kSlotCarry;
  }
}

void PackBlock(const int32_t best_y[4], int32_t best_j, int32_t best_k, uint8_t out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(best_y[k] << 3);
  // Adding 64 avoids negatives and keeps the low six bits: K = -3 gives 61, stored as 5 here and 7
  // in the next byte.
  out[0] = static_cast<uint8_t>(out[0] + ((best_k + 64) & 7));
  out[1] = static_cast<uint8_t>(out[1] + (((best_k + 64) / 8) & 7));
  out[2] = static_cast<uint8_t>(out[2] + ((best_j + 64) & 7));
  out[3] = static_cast<uint8_t>(out[3] + (((best_j + 64) / 8) & 7));
}

int32_t EncodeBlock(const Workspace& ws, int32_t y, int32_t x0, const uint8_t*& cursor,
                    int halftone, ScreenMode screen_mode, uint8_t out[4]) {
  Block block;
  GatherBlock(ws, y, x0, cursor, halftone, block);
  int32_t best = kNoBest;
  int32_t best_y[4] = {};
  JKPair best_jk{};
  for (int c = 0; c < kCandidateCount; ++c) {
    const int32_t total = ScoreCandidate(ws, block, c, best, screen_mode);
    // Strictly less, so the earliest candidate in JKList order wins a tie.
    if (total < best) {
      best = total;
      std::memcpy(best_y, block.candidate_levels, sizeof best_y);
      best_jk = ws.JKList[c];
    }
  }
  PackBlock(best_y, best_jk.j, best_jk.k, out);
  return best;
}

int64_t EncodePicture(const Workspace& ws, const uint8_t* source, PictureSize size,
                      const ConversionOptions& options, ScreenBuffer screen) {
  const ScreenBuffer image = screen.first(ScreenBufferSize(size.h));
  std::fill(image.begin(), image.end(), uint8_t{0});
  // Nothing realigns the cursor between rows, so the width must be a multiple of 4.
  const uint8_t* cursor = source + 54;
  int64_t picture_error = 0;
  for (int32_t y = 0; y < size.h; ++y) {
    uint8_t* line =
        screen.data() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * (size.h - 1 - y);
    for (int32_t x0 = 0; x0 < size.w; x0 += 4) {
      picture_error += EncodeBlock(ws, y, x0, cursor, options.halftone, options.screen, line + x0);
    }
  }
  return picture_error;
}

}  // namespace orvan
