#include "encoder/fast_encoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "encoder/block_encoder.h"
#include "encoder/fast_kernels.h"
#include "encoder/level_thresholds.h"
#include "encoder/scoring.h"

namespace orvan {
namespace {

// The pair of the block's mean colour, by the forward YJK transform on 5-bit
// values; it is only where the search starts.
void SeedPair(const Block& block, FastBlock& fast) {
  int32_t sum[3] = {0, 0, 0};
  for (int p = 0; p < 4; ++p) {
    for (int ch = 0; ch < 3; ++ch) sum[ch] += block.target[p][ch];
  }
  const int32_t r5 = sum[kRed] / 32;
  const int32_t g5 = sum[kGreen] / 32;
  const int32_t b5 = sum[kBlue] / 32;
  const int32_t y5 = (4 * b5 + 2 * r5 + g5) / 8;
  fast.seed_j = std::clamp(r5 - y5, -32, 31);
  fast.seed_k = std::clamp(g5 - y5, -32, 31);
}

void ToFastBlock(const Block& block, FastBlock& fast) {
  fast.plain_slots = 0;
  for (int s = 0; s < 4; ++s) {
    if (block.slot_mode[s] == kSlotPlain) ++fast.plain_slots;
    const int p = block.slot_order[s];
    FastSlot& slot = fast.slot[s];
    slot.mode = block.slot_mode[s];
    slot.r = block.target[p][kRed];
    slot.g = block.target[p][kGreen];
    slot.b = block.target[p][kBlue];
    slot.t = block.luma[p];
    slot.weight = block.weight[p];
  }
  SeedPair(block, fast);
}

// One file row; everything it needs lives on this thread's stack.
int64_t EncodeRowFast(const Workspace& ws, const FastTables& tables, const uint8_t* source,
                      int32_t w, int32_t h, int32_t y, int halftone, int is_s10, uint8_t* screen) {
  const uint8_t* cursor = source + 54 + 3 * static_cast<size_t>(w) * y;
  uint8_t* line = screen + kHeaderSize + kLineBytes * (h - 1 - y);
  int64_t row_error = 0;
  Block block;
  FastBlock fast;
  for (int32_t x0 = 0; x0 < w; x0 += 4) {
    GatherBlock(ws, y, x0, cursor, halftone, block);
    ToFastBlock(block, fast);
    const FastResult kept = SearchBlockFast(tables, fast);
    // Scoring the kept candidate once more in full gives its levels.
    ScoreCandidate(ws, block, kept.c, kNoBest, is_s10);
    const JKPair jk = ws.JKList[kept.c];
    PackBlock(block.candidate_levels, jk.j, jk.k, line + x0);
    row_error += kept.total;
  }
  return row_error;
}

}  // namespace

int ResolveThreadCount(int requested) {
  if (requested > 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

int64_t EncodePictureFast(const Workspace& ws, const uint8_t* source, int32_t w, int32_t h,
                          int halftone, int is_s10, uint8_t* screen, int threads,
                          int64_t target) {
  std::memset(screen, 0, SCREEN_BUFFER_SIZE);
  // Every element is written below, so the memory is not cleared first.
  const std::unique_ptr<FastTables> tables(new FastTables);
  BuildFastTableIndex(ws, is_s10, target != 0 ? target : BestFastTarget(), *tables);

  const int count = std::clamp(ResolveThreadCount(threads), 1, static_cast<int>(h));
  int64_t row_error[kMaxHeight] = {};
  constexpr int kTilesPerTask = 16;
  std::atomic<int32_t> next_tiles{0};
  std::atomic<int32_t> next_row{0};
  std::latch tables_ready(count);
  // The threads first share out the tables (16 tiles at a time), wait until
  // all of it is built, then each takes the next row not yet taken until
  // none is left; blocks are independent, so who encodes a row changes
  // nothing in its bytes.
  auto work = [&]() {
    for (int32_t t = next_tiles.fetch_add(kTilesPerTask); t < kFastTiles;
         t = next_tiles.fetch_add(kTilesPerTask)) {
      BuildFastTableTiles(ws, *tables, t, std::min(t + kTilesPerTask, kFastTiles));
    }
    tables_ready.arrive_and_wait();
    for (int32_t y = next_row.fetch_add(1); y < h; y = next_row.fetch_add(1)) {
      row_error[y] = EncodeRowFast(ws, *tables, source, w, h, y, halftone, is_s10, screen);
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(static_cast<size_t>(count - 1));
    for (int i = 1; i < count; ++i) helpers.emplace_back(work);
    work();
  }  // the helpers join here
  int64_t picture_error = 0;
  for (int32_t y = 0; y < h; ++y) picture_error += row_error[y];
  return picture_error;
}

}  // namespace orvan
