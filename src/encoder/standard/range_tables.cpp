#include "encoder/standard/range_tables.h"

#include <algorithm>
#include <cstddef>

namespace orvan {

void RangeTablesDeleter::operator()(RangeTables* tables) const noexcept { delete tables; }

namespace {

constexpr int16_t kEmptyLo = 32767;
constexpr int16_t kEmptyHi = -32768;

// The rows of one group by bucket, in the order of QuadBox: a, u, v, r, g,
// b, each low then high.
using GroupRows = int16_t[kQuadRows][kRangeBuckets];

void Clear(GroupRows& rows) {
  for (int row = 0; row < kQuadRows; ++row) {
    std::fill(rows[row], rows[row] + kRangeBuckets, (row & 1) == 0 ? kEmptyLo : kEmptyHi);
  }
}

void Merge(GroupRows& into, const GroupRows& from) {
  for (int row = 0; row < kQuadRows; row += 2) {
    for (int b = 0; b < kRangeBuckets; ++b) {
      into[row][b] = std::min(into[row][b], from[row][b]);
      into[row + 1][b] = std::max(into[row + 1][b], from[row + 1][b]);
    }
  }
}

// The visited level of one grid position at target lumas that never fall
// from call to call: the number of thresholds at or below t, counted on.
struct LevelWalk {
  const ThresholdSet& set;
  int pos;
  int count;
  int v = 0;
  int At(int32_t t) {
    while (v < count && set(v, pos) <= t) ++v;
    return v;
  }
};

// Adds the colours grid position pos can end on from each bucket. The level
// never falls as t grows, on either side of the row's middle m where the
// scan turns; so within a bucket it lies between the levels at the bucket's
// ends, and in the bucket that holds m also between those at m and m + 1.
// A, r, g and b never fall along a row either, so their ranges over a run of
// levels are their values at its ends; U and V are looked through.
void AddPosition(const Workspace& ws, const FastTables& tables, int pos, GroupRows& rows) {
  const PaletteEntry* row = ws.CandidatePalette[tables.candidate_index[pos]];
  const int n = tables.threshold_count;
  int16_t form[6][32];
  for (int v = 0; v <= n; ++v) {
    const PaletteEntry& e = row[static_cast<ptrdiff_t>(v) * tables.step];
    form[0][v] = static_cast<int16_t>(6 * e.r + 8 * e.g + 5 * e.b);
    form[1][v] = static_cast<int16_t>(e.r - e.g);
    form[2][v] = static_cast<int16_t>(15 * e.r + 20 * e.g - 28 * e.b);
    form[3][v] = static_cast<int16_t>(e.r);
    form[4][v] = static_cast<int16_t>(e.g);
    form[5][v] = static_cast<int16_t>(e.b);
  }
  const int32_t m = tables.middle[pos];
  const bool split = tables.split[pos] != 0;
  LevelWalk joined{tables.threshold, pos, n};
  LevelWalk up{tables.threshold_up, pos, n};
  LevelWalk down{tables.threshold_down, pos, n};
  int16_t own[kQuadRows][kRangeBuckets];
  int16_t value[kQuadRows] = {};
  int last_lo = -1;
  int last_hi = -1;
  for (int b = 0; b < kRangeBuckets; ++b) {
    const int32_t t0 = b << kRangeBucketShift;
    const int32_t t1 = t0 + (1 << kRangeBucketShift) - 1;
    int lo = 0;
    int hi = 0;
    if (!split) {
      lo = joined.At(t0);
      hi = joined.At(t1);
    } else if (t1 <= m) {
      lo = up.At(t0);
      hi = up.At(t1);
    } else if (t0 > m) {
      lo = down.At(t0);
      hi = down.At(t1);
    } else {
      const int below_lo = up.At(t0);
      const int below_hi = up.At(m);
      const int above_lo = down.At(m + 1);
      const int above_hi = down.At(t1);
      lo = std::min(below_lo, above_lo);
      hi = std::max(below_hi, above_hi);
    }
    if (lo != last_lo || hi != last_hi) {
      for (const int f : {0, 3, 4, 5}) {
        const int low_row = 2 * f;
        value[low_row] = form[f][lo];
        value[low_row + 1] = form[f][hi];
      }
      for (const int f : {1, 2}) {
        const int low_row = 2 * f;
        value[low_row] = *std::min_element(form[f] + lo, form[f] + hi + 1);
        value[low_row + 1] = *std::max_element(form[f] + lo, form[f] + hi + 1);
      }
      last_lo = lo;
      last_hi = hi;
    }
    for (int r = 0; r < kQuadRows; ++r) own[r][b] = value[r];
  }
  Merge(rows, own);
}

// The quad that holds group g (its parent's four, or for a group of 16 x 16
// pairs one of the quads 0..3), and g's lane in it.
void QuadOf(int g, int& q, int& lane) {
  const int level = g < kGroupFirst[1] ? 0 : g < kGroupFirst[2] ? 1 : 2;
  const int side = 4 << level;
  const int gj = (g - kGroupFirst[level]) / side;
  const int gk = (g - kGroupFirst[level]) % side;
  q = level == 0 ? (gj / 2) * 2 + gk / 2
                 : 4 + kGroupFirst[level - 1] + (gj / 2) * (side / 2) + gk / 2;
  lane = (gj % 2) * 2 + gk % 2;
}

// Group g's lane of its quad: its boxes, then the unions of runs of buckets.
// Only g's own lane is written, so that the four groups of a quad may come
// from different callers.
void WriteLane(RangeTables& ranges, int g, const GroupRows& rows) {
  int q = 0;
  int lane = 0;
  QuadOf(g, q, lane);
  for (int b = 0; b < kRangeBuckets; ++b) {
    for (int row = 0; row < kQuadRows; ++row) ranges.quad[q][b].row[row][lane] = rows[row][b];
    for (int row = 0; row < kSpanRows; ++row)
      ranges.quad_span[q][0][b].row[row][lane] = rows[row][b];
  }
  for (int k = 1; k < kSpanLevels; ++k) {
    const QuadSpan* half = ranges.quad_span[q][k - 1];
    for (int b = 0; b < kRangeBuckets; ++b) {
      const int next = std::min(b + (1 << (k - 1)), kRangeBuckets - 1);
      QuadSpan& span = ranges.quad_span[q][k][b];
      for (int row = 0; row < kSpanRows; row += 2) {
        span.row[row][lane] = std::min(half[b].row[row][lane], half[next].row[row][lane]);
        span.row[row + 1][lane] =
            std::max(half[b].row[row + 1][lane], half[next].row[row + 1][lane]);
      }
    }
  }
}

// Group g (level < 2) as the union of its four children, read back from the
// lanes of the quad they fill.
void BuildFromChildren(RangeTables& ranges, int level, int g) {
  int children[4];
  ChildGroups(level, g, children);
  const int q = 4 + g;
  GroupRows rows;
  Clear(rows);
  ranges.min_index[g] = kCandidateCount;
  for (int lane = 0; lane < 4; ++lane) {
    ranges.min_index[g] = std::min(ranges.min_index[g], ranges.min_index[children[lane]]);
    for (int row = 0; row < kQuadRows; row += 2) {
      for (int b = 0; b < kRangeBuckets; ++b) {
        rows[row][b] = std::min(rows[row][b], ranges.quad[q][b].row[row][lane]);
        rows[row + 1][b] = std::max(rows[row + 1][b], ranges.quad[q][b].row[row + 1][lane]);
      }
    }
  }
  WriteLane(ranges, g, rows);
}

}  // namespace

void BuildRangeMiddle(const Workspace& ws, const FastTables& tables, int middle,
                      RangeTables& ranges) {
  int tiles[4];
  ChildGroups(1, middle, tiles);
  for (const int g : tiles) {
    const int tile = g - kGroupFirst[2];
    ranges.min_index[g] = kCandidateCount;
    GroupRows rows;
    Clear(rows);
    for (int pos = tile * 16; pos < tile * 16 + 16; ++pos) {
      ranges.min_index[g] = std::min(ranges.min_index[g], tables.candidate_index[pos]);
      AddPosition(ws, tables, pos, rows);
    }
    WriteLane(ranges, g, rows);
  }
  BuildFromChildren(ranges, 1, middle);
}

void BuildRangeTop(int top, RangeTables& ranges) { BuildFromChildren(ranges, 0, top); }

void BuildRangeTables(const Workspace& ws, const FastTables& tables, RangeTables& ranges) {
  for (int middle = kGroupFirst[1]; middle < kGroupFirst[2]; ++middle)
    BuildRangeMiddle(ws, tables, middle, ranges);
  for (int top = 0; top < kGroupsAt[0]; ++top) BuildRangeTop(top, ranges);
  ranges.built = 1;
  ranges.screen = tables.screen;
}

}  // namespace orvan
