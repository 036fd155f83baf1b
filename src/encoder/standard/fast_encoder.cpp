#include "encoder/standard/fast_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <thread>

#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/scoring.h"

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

// A unit is a run of blocks along a row: each block's search starts from its
// left neighbour's choice.
constexpr int32_t kBlocksPerUnit = 16;

int32_t UnitsPerRow(int32_t w) { return (w / 4 + kBlocksPerUnit - 1) / kBlocksPerUnit; }

// The workspace's range tables for the mode, and whether the run's table
// tasks must build them first. The palette, and so the tables, depend on the
// mode alone: the colour tables never change.
RangeTables& WorkspaceRanges(Workspace& ws, ScreenMode screen, bool& build) {
  auto& slot = ws.FastRangeTables[ModeIndex(screen)];
  if (!slot) slot.reset(new RangeTables);
  build = slot->built == 0 || slot->screen != screen;
  return *slot;
}

// The workspace's level tables, their grid index built: every element is
// written by the table tasks of the run, so they are never cleared.
FastTables& WorkspaceTables(Workspace& ws, ScreenMode screen, int64_t instruction_set) {
  if (!ws.FastLevelTables) ws.FastLevelTables.reset(new FastTables);
  BuildFastTableIndex(ws, screen, instruction_set, *ws.FastLevelTables);
  return *ws.FastLevelTables;
}

SearchKernels SearchKernelsOf(int64_t instruction_set) {
  return {TileScorerFor(instruction_set), QuadBounderFor(instruction_set),
          QuadsPerPassFor(instruction_set)};
}

}  // namespace

void ToFastBlock(const Block& block, FastBlock& fast) {
  for (int s = 0; s < 4; ++s) {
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

int ResolveThreadCount(int requested) {
  if (requested > 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

FastRun PrepareFastRun(Workspace& ws, const uint8_t* source, PictureSize size,
                       const ConversionOptions& options, int64_t instruction_set,
                       ScreenBuffer screen) {
  const int64_t chosen = ChosenInstructionSet(instruction_set);
  const SearchKernels search = SearchKernelsOf(chosen);
  const FastTables* tables = PrebuiltFastTables(options.screen);
  const RangeTables* ranges = PrebuiltRangeTables(options.screen);
  if (tables != nullptr && ranges != nullptr) {
    return FastRun{ws,     *tables, nullptr, *ranges, nullptr,
                   search, source,  size,    options, screen.data()};
  }
  // The tables depend on the mode and the instruction set alone: a page converting
  // picture after picture builds them once (about 4 ms on one thread there).
  const auto& held = ws.FastLevelTablesHeld;
  const bool build_tables = !ws.FastLevelTables || !held.complete ||
                            held.screen != options.screen || held.instruction_set != chosen;
  FastTables& own_tables =
      build_tables ? WorkspaceTables(ws, options.screen, chosen) : *ws.FastLevelTables;
  FastTables* building_tables = build_tables ? &own_tables : nullptr;
  bool build_ranges = false;
  RangeTables& own_ranges = WorkspaceRanges(ws, options.screen, build_ranges);
  RangeTables* building_ranges = build_ranges ? &own_ranges : nullptr;
  return FastRun{ws,     own_tables, building_tables, own_ranges,   building_ranges, search,
                 source, size,       options,         screen.data()};
}

FastRun PrepareTableBuild(Workspace& ws, const ConversionOptions& options, RangeTables& ranges) {
  const int64_t instruction_set = ChosenInstructionSet(0);
  ws.FastLevelTablesHeld = {};
  FastTables& tables = WorkspaceTables(ws, options.screen, instruction_set);
  return FastRun{ws,      tables, &tables, ranges, &ranges, SearchKernelsOf(instruction_set),
                 nullptr, {0, 0}, options, nullptr};
}

void TilesOfGroup(int group, int tiles[4]) {
  ChildGroups(1, kGroupFirst[1] + group, tiles);
  for (int i = 0; i < 4; ++i) tiles[i] -= kGroupFirst[2];
}

void BuildFastTableGroup(FastRun& run, int group) {
  int tiles[4];
  TilesOfGroup(group, tiles);
  if (run.building_tables != nullptr) {
    for (const int tile : tiles) BuildFastTableTiles(run.ws, *run.building_tables, tile, tile + 1);
  }
  if (run.building_ranges != nullptr) {
    BuildRangeMiddle(run.ws, run.tables, kGroupFirst[1] + group, *run.building_ranges);
  }
}

void BuildFastRangeGroup(FastRun& run, int group) {
  if (run.building_ranges != nullptr) BuildRangeTop(group, *run.building_ranges);
}

void FinishFastTables(Workspace& ws, FastRun& run) {
  if (run.building_tables != nullptr) {
    ws.FastLevelTablesHeld = {true, run.options.screen, run.building_tables->instruction_set};
  }
  if (run.building_ranges == nullptr) return;
  run.building_ranges->built = 1;
  run.building_ranges->screen = run.options.screen;
}

int32_t FastUnitCount(PictureSize size) { return size.h * UnitsPerRow(size.w); }

int64_t EncodeFastUnit(const FastRun& run, int32_t unit, SearchWork& work) {
  const int32_t units = UnitsPerRow(run.size.w);
  const int32_t y = unit / units;
  const int32_t x_begin = 4 * (unit % units) * kBlocksPerUnit;
  const int32_t x_end = std::min(run.size.w, x_begin + 4 * kBlocksPerUnit);
  const uint8_t* cursor = run.source + 54 + 3 * (static_cast<size_t>(run.size.w) * y + x_begin);
  uint8_t* line =
      run.screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * (run.size.h - 1 - y);
  int64_t unit_error = 0;
  Block block;
  FastBlock fast;
  int left_tile = -1;
  for (int32_t x0 = x_begin; x0 < x_end; x0 += 4) {
    GatherBlock(run.ws, y, x0, cursor, run.options.halftone, block);
    ToFastBlock(block, fast);
    const FastResult kept =
        SearchBlockBounded(run.tables, run.ranges, run.kernels, fast, left_tile, work);
    // Scoring the kept candidate once more in full gives its levels; checked
    // builds also hold the kernel's total against the plain scoring's.
    [[maybe_unused]] const int32_t full =
        ScoreCandidate(run.ws, block, kept.c, kNoBest, run.options.screen);
    assert(full == kept.total);
    const JKPair jk = run.ws.JKList[kept.c];
    PackBlock(block.candidate_levels, jk.j, jk.k, line + x0);
    left_tile = GridPosition(jk.j, jk.k) / kTilePositions;
    unit_error += kept.total;
  }
  return unit_error;
}

}  // namespace orvan
