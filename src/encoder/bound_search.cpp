#include "encoder/bound_search.h"

#include <algorithm>

#include "encoder/scoring.h"

namespace orvan {
namespace {

int32_t Dist(int32_t x, int32_t lo, int32_t hi) { return std::max(std::max(lo - x, x - hi), 0); }

// A weighted slot error from 567 times its error: the error is an integer,
// so it is at least the ceiling of the quotient.
int64_t Weighted(int64_t q567, int32_t weight) { return weight * ((q567 + 566) / 567); }

int64_t Squares(int64_t da, int64_t du, int64_t dv) { return 14 * da * da + 972 * du * du + dv * dv; }

int32_t FormA(int32_t r, int32_t g, int32_t b) { return 6 * r + 8 * g + 5 * b; }
int32_t FormV(int32_t r, int32_t g, int32_t b) { return 15 * r + 20 * g - 28 * b; }

// A plain slot ends on a colour of the group's box for its own bucket.
int64_t PlainBound(const RangeBox& box, const BoundSlot& slot) {
  const FormRange& f = box.form;
  return Weighted(Squares(Dist(slot.a, f.a_lo, f.a_hi), Dist(slot.u, f.u_lo, f.u_hi), Dist(slot.v, f.v_lo, f.v_hi)),
                  slot.weight);
}

// A carried slot c after its uncounted partner u: the partner ends on P_u in
// its bucket's box, c's target is T = clamp(T_c + T_u - P_u) and c ends on P_c
// in the box of T's bucket. With the clamp's overflow O = T - (T_c + T_u -
// P_u), which never falls as P_u grows, the error is
//   T - P_c = (T_c + T_u) - (P_u + P_c - O),
// and the ranges of the forms of P_u, P_c and O add up by interval arithmetic.
int64_t CarriedBound(const RangeTables& ranges, int g, const BoundSlot& slot) {
  const RangeBox& pu = ranges.box[g][slot.bucket];
  const int32_t p_lo[3] = {pu.r_lo, pu.g_lo, pu.b_lo};
  const int32_t p_hi[3] = {pu.r_hi, pu.g_hi, pu.b_hi};
  int32_t t_lo[3];
  int32_t t_hi[3];
  int32_t o_lo[3];
  int32_t o_hi[3];
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t x_lo = slot.sum[ch] - p_hi[ch];
    const int32_t x_hi = slot.sum[ch] - p_lo[ch];
    t_lo[ch] = std::clamp(x_lo, 0, 255);
    t_hi[ch] = std::clamp(x_hi, 0, 255);
    o_lo[ch] = t_hi[ch] - x_hi;
    o_hi[ch] = t_lo[ch] - x_lo;
  }
  const int32_t luma_lo = 30 * t_lo[0] + 59 * t_lo[1] + 11 * t_lo[2];
  const int32_t luma_hi = 30 * t_hi[0] + 59 * t_hi[1] + 11 * t_hi[2];
  const FormRange pc = FormsOver(ranges, g, luma_lo >> kRangeBucketShift, luma_hi >> kRangeBucketShift);
  const FormRange& f = pu.form;
  const int32_t ao_lo = FormA(o_lo[0], o_lo[1], o_lo[2]);
  const int32_t ao_hi = FormA(o_hi[0], o_hi[1], o_hi[2]);
  const int32_t uo_lo = o_lo[0] - o_hi[1];
  const int32_t uo_hi = o_hi[0] - o_lo[1];
  const int32_t vo_lo = 15 * o_lo[0] + 20 * o_lo[1] - 28 * o_hi[2];
  const int32_t vo_hi = 15 * o_hi[0] + 20 * o_hi[1] - 28 * o_lo[2];
  const int32_t da = Dist(slot.a, f.a_lo + pc.a_lo - ao_hi, f.a_hi + pc.a_hi - ao_lo);
  const int32_t du = Dist(slot.u, f.u_lo + pc.u_lo - uo_hi, f.u_hi + pc.u_hi - uo_lo);
  const int32_t dv = Dist(slot.v, f.v_lo + pc.v_lo - vo_hi, f.v_hi + pc.v_hi - vo_lo);
  return Weighted(Squares(da, du, dv), slot.weight);
}

struct Candidate {
  int64_t bound;
  int32_t min_index;
  int32_t group;
};

bool Before(const Candidate& x, const Candidate& y) {
  return x.bound != y.bound ? x.bound < y.bound : x.min_index < y.min_index;
}

struct Search {
  const FastTables& tables;
  const RangeTables& ranges;
  TileScorer score;
  const FastBlock& block;
  const BoundBlock& bounds;
  SearchWork& work;
  FastResult kept{kNoBest, 0};
  int seeds[2] = {-1, -1};

  // No pair of a group can win when its bound exceeds the kept total, or
  // equals it while every pair of it comes later in JKList order.
  bool Hopeless(const Candidate& x) const {
    return x.bound > kept.total || (x.bound == kept.total && x.min_index >= kept.c);
  }

  void ScoreTile(int tile) {
    ++work.tiles;
    score(tables, block, tile, kept);
  }

  void Descend(int level, const int* groups, int count) {
    Candidate order[16];
    for (int i = 0; i < count; ++i) {
      order[i] = Candidate{GroupBound(ranges, bounds, groups[i], kept.total), ranges.min_index[groups[i]], groups[i]};
    }
    work.bounds += count;
    std::sort(order, order + count, Before);
    for (int i = 0; i < count; ++i) {
      if (Hopeless(order[i])) continue;
      if (level == kGroupLevels - 1) {
        const int tile = order[i].group - kGroupFirst[level];
        if (tile != seeds[0] && tile != seeds[1]) ScoreTile(tile);
      } else {
        int children[4];
        ChildGroups(level, order[i].group, children);
        Descend(level + 1, children, 4);
      }
    }
  }
};

}  // namespace

void PrepareBounds(const FastBlock& block, BoundBlock& bounds) {
  bounds.count = 0;
  for (int s = 0; s < 4; ++s) {
    const FastSlot& slot = block.slot[s];
    if (slot.mode == kSlotUncounted) continue;
    BoundSlot& b = bounds.slot[bounds.count++];
    b.carried = slot.mode == kSlotCarry ? 1 : 0;
    b.weight = slot.weight;
    // A carried slot follows its partner: the bound reads the partner's
    // bucket and the sum of the two targets.
    const FastSlot& partner = block.slot[b.carried != 0 ? s - 1 : s];
    const int32_t r = slot.r + (b.carried != 0 ? partner.r : 0);
    const int32_t g = slot.g + (b.carried != 0 ? partner.g : 0);
    const int32_t bl = slot.b + (b.carried != 0 ? partner.b : 0);
    b.bucket = partner.t >> kRangeBucketShift;
    b.sum[0] = r;
    b.sum[1] = g;
    b.sum[2] = bl;
    b.a = FormA(r, g, bl);
    b.u = r - g;
    b.v = FormV(r, g, bl);
  }
}

int64_t GroupBound(const RangeTables& ranges, const BoundBlock& bounds, int g, int64_t limit) {
  int64_t bound = 0;
  for (int s = 0; s < bounds.count && bound <= limit; ++s) {
    const BoundSlot& slot = bounds.slot[s];
    bound += slot.carried != 0 ? CarriedBound(ranges, g, slot) : PlainBound(ranges.box[g][slot.bucket], slot);
  }
  return bound;
}

FastResult SearchBlockBounded(const FastTables& tables, const RangeTables& ranges, TileScorer score,
                              const FastBlock& block, int left_tile, SearchWork& work) {
  BoundBlock bounds;
  PrepareBounds(block, bounds);
  Search search{tables, ranges, score, block, bounds, work};
  search.seeds[0] = GridPosition(block.seed_j, block.seed_k) / 16;
  search.ScoreTile(search.seeds[0]);
  if (left_tile >= 0 && left_tile != search.seeds[0]) {
    search.seeds[1] = left_tile;
    search.ScoreTile(left_tile);
  }
  int tops[16];
  for (int g = 0; g < kGroupsAt[0]; ++g) tops[g] = g;
  search.Descend(0, tops, kGroupsAt[0]);
  return search.kept;
}

}  // namespace orvan
