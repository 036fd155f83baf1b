#include "encoder/range_tables.h"

#include <algorithm>
#include <cstddef>

namespace orvan {

void RangeTablesDeleter::operator()(RangeTables* tables) const noexcept { delete tables; }

namespace {

constexpr int16_t kEmptyLo = 32767;
constexpr int16_t kEmptyHi = -32768;

void Widen(int16_t& lo, int16_t& hi, int32_t x) {
  lo = static_cast<int16_t>(std::min<int32_t>(lo, x));
  hi = static_cast<int16_t>(std::max<int32_t>(hi, x));
}

void Merge(FormRange& into, const FormRange& from) {
  into.a_lo = std::min(into.a_lo, from.a_lo);
  into.a_hi = std::max(into.a_hi, from.a_hi);
  into.u_lo = std::min(into.u_lo, from.u_lo);
  into.u_hi = std::max(into.u_hi, from.u_hi);
  into.v_lo = std::min(into.v_lo, from.v_lo);
  into.v_hi = std::max(into.v_hi, from.v_hi);
}

void Merge(RangeBox& into, const RangeBox& from) {
  Merge(into.form, from.form);
  into.r_lo = std::min(into.r_lo, from.r_lo);
  into.r_hi = std::max(into.r_hi, from.r_hi);
  into.g_lo = std::min(into.g_lo, from.g_lo);
  into.g_hi = std::max(into.g_hi, from.g_hi);
  into.b_lo = std::min(into.b_lo, from.b_lo);
  into.b_hi = std::max(into.b_hi, from.b_hi);
}

constexpr RangeBox kEmptyBox = {{kEmptyLo, kEmptyHi, kEmptyLo, kEmptyHi, kEmptyLo, kEmptyHi},
                                kEmptyLo, kEmptyHi, kEmptyLo, kEmptyHi, kEmptyLo, kEmptyHi};

void Add(RangeBox& box, const PaletteEntry& e) {
  Widen(box.form.a_lo, box.form.a_hi, 6 * e.r + 8 * e.g + 5 * e.b);
  Widen(box.form.u_lo, box.form.u_hi, e.r - e.g);
  Widen(box.form.v_lo, box.form.v_hi, 15 * e.r + 20 * e.g - 28 * e.b);
  Widen(box.r_lo, box.r_hi, e.r);
  Widen(box.g_lo, box.g_hi, e.g);
  Widen(box.b_lo, box.b_hi, e.b);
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
void AddPosition(const Workspace& ws, const FastTables& tables, int pos, RangeBox* boxes) {
  const PaletteEntry* row = ws.CandidatePalette[tables.candidate_index[pos]];
  const int n = tables.threshold_count;
  const int32_t m = tables.middle[pos];
  const bool split = tables.split[pos] != 0;
  LevelWalk joined{tables.threshold, pos, n};
  LevelWalk up{tables.threshold_up, pos, n};
  LevelWalk down{tables.threshold_down, pos, n};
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
    for (int v = lo; v <= hi; ++v) Add(boxes[b], row[static_cast<ptrdiff_t>(v) * tables.step]);
  }
}

void BuildSpans(RangeTables& ranges, int g) {
  for (int b = 0; b < kRangeBuckets; ++b) ranges.span[g][0][b] = ranges.box[g][b].form;
  for (int k = 1; k < kSpanLevels; ++k) {
    for (int b = 0; b < kRangeBuckets; ++b) {
      FormRange joined = ranges.span[g][k - 1][b];
      const int next = b + (1 << (k - 1));
      if (next < kRangeBuckets) Merge(joined, ranges.span[g][k - 1][next]);
      ranges.span[g][k][b] = joined;
    }
  }
}

// Group g as the union of its four children.
void BuildFromChildren(RangeTables& ranges, int level, int g) {
  int children[4];
  ChildGroups(level, g, children);
  ranges.min_index[g] = kCandidateCount;
  for (int b = 0; b < kRangeBuckets; ++b) ranges.box[g][b] = kEmptyBox;
  for (const int child : children) {
    ranges.min_index[g] = std::min(ranges.min_index[g], ranges.min_index[child]);
    for (int b = 0; b < kRangeBuckets; ++b) Merge(ranges.box[g][b], ranges.box[child][b]);
  }
  BuildSpans(ranges, g);
}

}  // namespace

void BuildRangeGroup(const Workspace& ws, const FastTables& tables, int top, RangeTables& ranges) {
  int middles[4];
  ChildGroups(0, top, middles);
  for (const int middle : middles) {
    int tiles[4];
    ChildGroups(1, middle, tiles);
    for (const int g : tiles) {
      const int tile = g - kGroupFirst[2];
      ranges.min_index[g] = kCandidateCount;
      for (int b = 0; b < kRangeBuckets; ++b) ranges.box[g][b] = kEmptyBox;
      for (int pos = tile * 16; pos < tile * 16 + 16; ++pos) {
        ranges.min_index[g] = std::min(ranges.min_index[g], tables.candidate_index[pos]);
        AddPosition(ws, tables, pos, ranges.box[g]);
      }
      BuildSpans(ranges, g);
    }
    BuildFromChildren(ranges, 1, middle);
  }
  BuildFromChildren(ranges, 0, top);
}

void BuildRangeTables(const Workspace& ws, const FastTables& tables, int y_mask, RangeTables& ranges) {
  for (int top = 0; top < kGroupsAt[0]; ++top) BuildRangeGroup(ws, tables, top, ranges);
  ranges.is_s10 = tables.is_s10;
  ranges.y_mask = y_mask;
}

}  // namespace orvan
