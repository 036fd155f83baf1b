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

#include "core/workspace.h"
#include "encoder/standard/level_thresholds.h"
#include "platform/large_memory.h"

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

// The boxes of four sibling groups side by side, one lane each, so that the
// four bounds take one vector operation: rows a, u, v, r, g, b, each low
// then high.
inline constexpr int kQuadRows = 12;
struct QuadBox {
  int16_t row[kQuadRows][4];
};

// The quads: 0..3 hold the 16 groups of 16 x 16 pairs, quad 4 + g the four
// groups inside group g (g < 80).
inline constexpr int kQuadCount = 4 + 16 + 64;

// The four groups of quad q, in lane order.
inline void QuadGroups(int q, int groups[4]) {
  if (q >= 4) {
    const int g = q - 4;
    ChildGroups(g < kGroupFirst[1] ? 0 : 1, g, groups);
    return;
  }
  for (int i = 0; i < 4; ++i) groups[i] = (2 * (q / 2) + i / 2) * 4 + 2 * (q % 2) + i % 2;
}

// Unions of buckets b .. b + 2^k - 1 (those that exist), so that the ranges
// over any run of buckets take two looks.
inline constexpr int kSpanLevels = 7;  // up to 64 buckets; two cover 100

// The forms of a quad's four groups over a run of buckets, one lane each:
// rows a, u, v, each low then high.
inline constexpr int kSpanRows = 6;
struct QuadSpan {
  int16_t row[kSpanRows][4];
};

// What the search reads. The build keeps no other state: the boxes of the
// groups inside a quad are the rows that its parent group is built from.
struct RangeTables {
  int32_t built = 0;  // 1 once built whole, for `screen`
  ScreenMode screen = ScreenMode::kScreen12;
  QuadBox quad[kQuadCount][kRangeBuckets];
  QuadSpan quad_span[kQuadCount][kSpanLevels][kRangeBuckets];
  int32_t min_index[kGroupCount];  // smallest JKList position in the group

  static void* operator new(size_t bytes) { return AllocateLarge(bytes); }
  static void operator delete(void* block) noexcept { ReleaseLarge(block); }
};

// The tables of the screen mode that the program was built with, or null
// (a build that could not run its own tools on the build machine has none,
// BuildRangeTables gives.
const RangeTables* PrebuiltRangeTables(ScreenMode screen);

// The quad spans over buckets b_lo .. b_hi (b_lo <= b_hi) are the unions of
// the spans of level k from b_lo and from b_hi - 2^k + 1.
inline int SpanLevel(int b_lo, int b_hi) {
  return 31 - __builtin_clz(static_cast<unsigned>(b_hi - b_lo + 1));
}

// Builds the tables in two steps that threads can share: first those of
// the 8 x 8 group `middle` (16..79) and of the tiles inside it, from the
// run's palette rows and the thresholds of those tiles, which must be built;
// then, once the four inside it are, those of the 16 x 16 group `top`
// (0..15). Each group's lane of a quad is written by one caller only.
void BuildRangeMiddle(const Workspace& ws, const FastTables& tables, int middle,
                      RangeTables& ranges);
void BuildRangeTop(int top, RangeTables& ranges);

// All of them, and the mode they belong to.
void BuildRangeTables(const Workspace& ws, const FastTables& tables, RangeTables& ranges);

}  // namespace orvan
