#include "encoder/fast_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <thread>

#include "encoder/block_encoder.h"
#include "encoder/fast_kernels.h"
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

constexpr int32_t kBlocksPerUnit = 8;

int32_t UnitsPerRow(int32_t w) { return (w / 4 + kBlocksPerUnit - 1) / kBlocksPerUnit; }

}  // namespace

int ResolveThreadCount(int requested) {
  if (requested > 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

FastTables& PrepareFastTables(Workspace& ws, const ConversionOptions& options, int64_t target) {
  // Every element is written by the table build of each run, so the tables
  // are never cleared.
  if (!ws.FastScratch) ws.FastScratch.reset(new FastTables);
  BuildFastTableIndex(ws, options.is_s10, target != 0 ? target : BestFastTarget(), *ws.FastScratch);
  return *ws.FastScratch;
}

int32_t FastUnitCount(PictureSize size) { return size.h * UnitsPerRow(size.w); }

// Blocks x_block .. x_block + kBlocksPerUnit - 1 of file row y (those that
// exist); everything it needs lives on this thread's stack.
int64_t EncodeFastUnit(const Workspace& ws, const FastTables& tables, const uint8_t* source,
                       PictureSize size, const ConversionOptions& options, int32_t unit,
                       uint8_t* screen) {
  const int32_t units = UnitsPerRow(size.w);
  const int32_t y = unit / units;
  const int32_t x_begin = 4 * (unit % units) * kBlocksPerUnit;
  const int32_t x_end = std::min(size.w, x_begin + 4 * kBlocksPerUnit);
  const uint8_t* cursor = source + 54 + 3 * (static_cast<size_t>(size.w) * y + x_begin);
  uint8_t* line = screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * (size.h - 1 - y);
  int64_t unit_error = 0;
  Block block;
  FastBlock fast;
  for (int32_t x0 = x_begin; x0 < x_end; x0 += 4) {
    GatherBlock(ws, y, x0, cursor, options.halftone, block);
    ToFastBlock(block, fast);
    const FastResult kept = SearchBlockFast(tables, fast);
    // Scoring the kept candidate once more in full gives its levels; checked
    // builds also hold the kernel's total against the plain scoring's.
    [[maybe_unused]] const int32_t full = ScoreCandidate(ws, block, kept.c, kNoBest, options.is_s10);
    assert(full == kept.total);
    const JKPair jk = ws.JKList[kept.c];
    PackBlock(block.candidate_levels, jk.j, jk.k, line + x0);
    unit_error += kept.total;
  }
  return unit_error;
}

}  // namespace orvan
