#include "encoder/standard/level_thresholds.h"

#include <algorithm>

namespace orvan {

void FastTablesDeleter::operator()(FastTables* tables) const noexcept { delete tables; }
namespace {

// Thresholds of one palette row. The scan of the level search settles on the
// nearest luma; among equal distances an upward scan (t <= m) ends on the
// highest such level and a downward scan (t > m) on the lowest. So
//   upward:   level >= v  iff  l[v] + (nearest distinct luma below l[v]) <= 2t
//   downward: level >= v  iff  l[v-1] + (nearest distinct luma above l[v-1]) < 2t
// and both read "t at least some bound": one threshold per level and scan
// direction. Where each level the upward half reaches is also reached by
// the downward half from m + 1 on, the two join into one threshold.
void RowThresholds(const PaletteEntry* row, int step, int n, FastTables& tables, int pos) {
  int32_t luma[32];
  for (int v = 0; v < n; ++v) luma[v] = row[static_cast<ptrdiff_t>(v) * step].luma;
  const int32_t m = (luma[0] + luma[n - 1]) / 2;

  // Lumas never fall along a row, so the nearest distinct luma below a level
  // is the last one before its run of equal lumas, and likewise above.
  int32_t below[32];  // nearest distinct luma below, -1 if none
  int32_t above[32];  // nearest distinct luma above, -1 if none
  below[0] = -1;
  for (int v = 1; v < n; ++v) below[v] = luma[v - 1] != luma[v] ? luma[v - 1] : below[v - 1];
  above[n - 1] = -1;
  for (int v = n - 2; v >= 0; --v) above[v] = luma[v + 1] != luma[v] ? luma[v + 1] : above[v + 1];
  int32_t split = 0;
  for (int v = 1; v < n; ++v) {
    // ceil(key / 2) <= t  <=>  key <= 2t
    const int32_t up = below[v] < 0 ? 0 : (luma[v] + below[v] + 1) / 2;
    // key / 2 + 1 <= t  <=>  key < 2t
    const int32_t down = above[v - 1] < 0 ? kNeverReached : (luma[v - 1] + above[v - 1]) / 2 + 1;
    if (up <= m && down > m + 1) split = 1;
    tables.threshold_up(v - 1, pos) = up;
    tables.threshold_down(v - 1, pos) = down;
    tables.threshold(v - 1, pos) = up <= m ? up : std::max(down, m + 1);
  }
  tables.split[pos] = split;
  tables.middle[pos] = m;
}

}  // namespace

void BuildFastTableIndex(const Workspace& ws, ScreenMode screen_mode, int64_t instruction_set,
                         FastTables& tables) {
  tables.instruction_set = instruction_set;
  tables.screen = screen_mode;
  tables.step = YStep(screen_mode);
  tables.threshold_count = screen_mode == ScreenMode::kScreen10 ? 15 : 31;
  for (int c = 0; c < kCandidateCount; ++c) {
    const JKPair jk = ws.JKList[c];
    const int pos = GridPosition(jk.j, jk.k);
    tables.candidate_index[pos] = c;
    tables.j[pos] = jk.j;
    tables.k[pos] = jk.k;
    tables.blue_offset[pos] = 2 - 2 * jk.j - jk.k;
  }
}

void BuildFastTableTiles(const Workspace& ws, FastTables& tables, int tile_begin, int tile_end) {
  const int n = tables.screen == ScreenMode::kScreen10 ? 16 : 32;
  for (int tile = tile_begin; tile < tile_end; ++tile) {
    for (ThresholdSet* set : {&tables.threshold, &tables.threshold_up, &tables.threshold_down}) {
      for (int row = 0; row < kThresholdRows; ++row) {
        int32_t* cells = set->at[tile][row];
        std::fill(cells, cells + kThresholdBlock, row < kRowsBelow ? 0 : kNeverReached);
      }
    }
    for (int pos = tile * kTilePositions; pos < tile * kTilePositions + kTilePositions; ++pos) {
      RowThresholds(ws.CandidatePalette[tables.candidate_index[pos]], tables.step, n, tables, pos);
    }
    int level = 0;
    for (int bucket = 0; bucket < kLumaBuckets; ++bucket) {
      const int32_t t = bucket << kLumaBucketShift;
      while (level < tables.threshold_count && tables.threshold(level, tile * kTilePositions) <= t)
        ++level;
      tables.start_level[tile][bucket] = static_cast<uint8_t>(level);
    }
  }
}

void BuildFastTables(const Workspace& ws, ScreenMode screen_mode, int64_t instruction_set,
                     FastTables& tables) {
  BuildFastTableIndex(ws, screen_mode, instruction_set, tables);
  BuildFastTableTiles(ws, tables, 0, kFastTiles);
}

}  // namespace orvan
