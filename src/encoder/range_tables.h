// Range tables of the bounded search: for every group of chroma pairs and
// every bucket of target luma, the ranges that the colours those pairs can
// end on take, in the three forms that split the colour error into squares.
//
// The error measure 3 dR^2 + 4 dG^2 + 2 dB^2 is, times 567, exactly
//   14 A^2 + 972 U^2 + V^2  with  A = 6 dR + 8 dG + 5 dB,  U = dR - dG,
//   V = 15 dR + 20 dG - 28 dB.
// So when the colour a dot ends on lies in a set S, the distances from the
// target's A, U and V to the ranges of A, U and V over S give a lower bound of
// its error, and the bound of a group of pairs holds for every pair in it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "conversion/large_memory.h"
#include "conversion/workspace.h"
#include "encoder/level_thresholds.h"

namespace orvan {

// Target lumas (0..25500) fall in buckets of 256.
inline constexpr int kRangeBucketShift = 8;
inline constexpr int kRangeBuckets = (25500 >> kRangeBucketShift) + 1;

// The groups: 16 of 16 x 16 pairs, 64 of 8 x 8 and the 256 tiles of 4 x 4 of
// the fast tables, each cut along J and K. A group of one size holds four of
// the next smaller one.
inline constexpr int kGroupLevels = 3;
inline constexpr int kGroupsAt[kGroupLevels] = {16, 64, 256};
inline constexpr int kGroupFirst[kGroupLevels] = {0, 16, 80};
inline constexpr int kGroupCount = 16 + 64 + 256;

// Group number (0 .. kGroupCount - 1) of the group at `level` that holds the
// pair of J offset jj = J + 32 and K offset kk = K + 32.
inline constexpr int GroupOf(int level, int jj, int kk) {
  const int shift = 4 - level;  // 16, 8 or 4 pairs a side
  const int side = 4 << level;  // groups a side: 4, 8 or 16
  return kGroupFirst[level] + (jj >> shift) * side + (kk >> shift);
}

// The four groups one level down inside group g of `level` (level < 2).
inline void ChildGroups(int level, int g, int children[4]) {
  const int side = 4 << level;
  const int local = g - kGroupFirst[level];
  const int gj = local / side;
  const int gk = local % side;
  for (int i = 0; i < 4; ++i) {
    children[i] = kGroupFirst[level + 1] + (2 * gj + i / 2) * (2 * side) + 2 * gk + i % 2;
  }
}

// The ranges over the colours a group can end on from one bucket. Colour
// components are 0..248, A, U and V of them fit 16 bits.
struct FormRange {
  int16_t a_lo, a_hi, u_lo, u_hi, v_lo, v_hi;
};

struct RangeBox {
  FormRange form;
  int16_t r_lo, r_hi, g_lo, g_hi, b_lo, b_hi;
};

// Unions of buckets b .. b + 2^k - 1 (those that exist), so that the ranges
// over any run of buckets take two looks.
inline constexpr int kSpanLevels = 7;  // up to 64 buckets; two cover 100

struct RangeTables {
  int is_s10 = -1;  // the screen mode they were built for, -1 before that
  int y_mask = -1;
  RangeBox box[kGroupCount][kRangeBuckets];
  FormRange span[kGroupCount][kSpanLevels][kRangeBuckets];
  int32_t min_index[kGroupCount];  // smallest JKList position in the group

  static void* operator new(size_t bytes) { return AllocateLarge(bytes); }
  static void operator delete(void* block) noexcept { ReleaseLarge(block); }
};

// The union of the forms of group g over buckets b_lo .. b_hi (b_lo <= b_hi).
inline FormRange FormsOver(const RangeTables& ranges, int g, int b_lo, int b_hi) {
  const int k = 31 - __builtin_clz(static_cast<unsigned>(b_hi - b_lo + 1));
  const FormRange& x = ranges.span[g][k][b_lo];
  const FormRange& y = ranges.span[g][k][b_hi - (1 << k) + 1];
  return FormRange{std::min(x.a_lo, y.a_lo), std::max(x.a_hi, y.a_hi), std::min(x.u_lo, y.u_lo),
                   std::max(x.u_hi, y.u_hi), std::min(x.v_lo, y.v_lo), std::max(x.v_hi, y.v_hi)};
}

// Builds the tables of the 16 x 16 group `top` (0..15) and of every group
// inside it from the run's palette rows and the thresholds of its 16 tiles,
// which must be built. Each top group is written by one caller only.
void BuildRangeGroup(const Workspace& ws, const FastTables& tables, int top, RangeTables& ranges);

// All of them, and the mode they belong to.
void BuildRangeTables(const Workspace& ws, const FastTables& tables, int y_mask, RangeTables& ranges);

}  // namespace orvan
