// Per-run tables of the fast encoder: the candidates in chroma-grid order and,
// for every candidate, the target lumas at which the level search moves up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/workspace.h"
#include "platform/large_memory.h"

namespace orvan {

// A threshold no target luma (0..25500) ever reaches.
inline constexpr int32_t kNeverReached = 1 << 30;

// Grid position of a chroma pair. The grid is cut into tiles of 4 J x 4 K
// values, 16 positions each, K fastest inside a tile: a vector of 4, 8 or 16
// consecutive positions then holds pairs of similar colour and luma, whose
// levels are close together and which tend to be rejected together.
inline constexpr int kTileSide = 4;                   // J (or K) values along a tile's side
inline constexpr int kTilesPerSide = 64 / kTileSide;  // tiles along the grid's J (or K) side
inline constexpr int kTilePositions = kTileSide * kTileSide;  // grid positions of one tile

// The tile of a chroma pair along the J or the K side.
inline constexpr int TileAlong(int32_t jk) { return (jk + 32) / kTileSide; }

inline constexpr int GridPosition(int32_t j, int32_t k) {
  const int jj = j + 32;
  const int kk = k + 32;
  return (TileAlong(j) * kTilesPerSide + TileAlong(k)) * kTilePositions +
         (jj % kTileSide) * kTileSide + kk % kTileSide;
}

// Thresholds of all candidates for one scan rule, stored so that the 31
// thresholds of 16 neighbouring grid positions lie together in memory (a
// vector of up to 16 lanes loads one level of them in one access). Four rows
// of 0 below level 0 and rows that are never reached above the last level
// let a count look a few levels past either end without a test.
inline constexpr int kFastTiles = kCandidateCount / kTilePositions;
inline constexpr int kThresholdBlock = kTilePositions;
inline constexpr int kRowsBelow = 4;
inline constexpr int kThresholdRows = kRowsBelow + 31 + 5;

struct ThresholdSet {
  alignas(64) int32_t at[kCandidateCount / kThresholdBlock][kThresholdRows][kThresholdBlock];
  int32_t& operator()(int v, int pos) {
    return at[pos / kThresholdBlock][v + kRowsBelow][pos % kThresholdBlock];
  }
  int32_t operator()(int v, int pos) const {
    return at[pos / kThresholdBlock][v + kRowsBelow][pos % kThresholdBlock];
  }
  // Level 0 of the lanes pos .. pos + lanes - 1; the next level is kThresholdBlock further.
  const int32_t* Lanes(size_t pos) const {
    return &at[pos / kThresholdBlock][kRowsBelow][pos % kThresholdBlock];
  }
};

// Target lumas are looked up in buckets of 64 for a first level.
inline constexpr int kLumaBucketShift = 6;
inline constexpr int kLumaBuckets = (25500 >> kLumaBucketShift) + 1;

struct FastTables {
  int64_t instruction_set = 0;  // of the kernels, a Highway target bit
  ScreenMode screen = ScreenMode::kScreen12;
  int step = 1;  // 1 (SCREEN 12) or 2 (SCREEN 10): visited level v is level index v * step
  int threshold_count = 31;  // visited levels minus one: 31 or 15
  // threshold(v - 1, pos): the smallest target luma whose level is at least
  // visited level v; the level of t is the number of thresholds <= t. This
  // holds for the rows whose level never falls as t grows.
  ThresholdSet threshold;
  // A row with a run of equal lumas inside it (red and green clamped at 0,
  // blue at 31) can fall back as t passes m: the upward scan ends on the
  // top of the run, the downward one on its bottom. For such a row (split
  // = 1) the level is the count over threshold_up when t <= m, and over
  // threshold_down when t > m.
  alignas(64) int32_t split[kCandidateCount];
  alignas(64) int32_t middle[kCandidateCount];  // m of the row
  ThresholdSet threshold_up;
  ThresholdSet threshold_down;
  // The level of the first pair of each tile at the lowest luma of each
  // bucket: where the counts of that tile start.
  uint8_t start_level[kFastTiles][kLumaBuckets];
  alignas(64) int32_t candidate_index[kCandidateCount];  // JKList position of each grid position
  alignas(64) int32_t j[kCandidateCount];
  alignas(64) int32_t k[kCandidateCount];
  alignas(64) int32_t blue_offset[kCandidateCount];  // 2 - 2 J - K, the constant part of blue

  // Built afresh by every run: in huge pages where the system offers them.
  static void* operator new(size_t bytes) { return AllocateLarge(bytes); }
  static void operator delete(void* block) noexcept { ReleaseLarge(block); }
};

// The tables of the screen mode that the program was built with, or null
// (a build that could not run its own tools on the build machine has none,
// BuildFastTables gives, with an instruction set of 0, over a cleared block.
const FastTables* PrebuiltFastTables(ScreenMode screen_mode);

// Builds the tables from the run's JKList and CandidatePalette, for the
// kernels of `instruction_set`.
void BuildFastTables(const Workspace& ws, ScreenMode screen_mode, int64_t instruction_set,
                     FastTables& tables);

// The same in two steps, so that threads can share the second: the grid
// index first, then the thresholds of tiles tile_begin .. tile_end - 1
// (each tile is written by one caller only).
void BuildFastTableIndex(const Workspace& ws, ScreenMode screen_mode, int64_t instruction_set,
                         FastTables& tables);
void BuildFastTableTiles(const Workspace& ws, FastTables& tables, int tile_begin, int tile_end);

}  // namespace orvan
