#include "encoder/bound_search.h"

#include <algorithm>

#include "encoder/scoring.h"

namespace orvan {
namespace {

int32_t FormA(int32_t r, int32_t g, int32_t b) { return 6 * r + 8 * g + 5 * b; }
int32_t FormV(int32_t r, int32_t g, int32_t b) { return 15 * r + 20 * g - 28 * b; }

// A group to visit, as one sortable key: the bound, then the smallest index
// (the order of the visit), then the group.
using Candidate = int64_t;

Candidate MakeCandidate(int32_t bound, int32_t min_index, int32_t group) {
  return (static_cast<int64_t>(bound) << 21) | (static_cast<int64_t>(min_index) << 9) | group;
}
int32_t BoundOf(Candidate x) { return static_cast<int32_t>(x >> 21); }
int32_t MinIndexOf(Candidate x) { return static_cast<int32_t>(x >> 9) & 4095; }
int GroupIn(Candidate x) { return static_cast<int>(x & 511); }

struct Search {
  const FastTables& tables;
  TileScorer score;
  QuadBounder bound;
  const FastBlock& block;
  const BoundBlock& bounds;
  const RangeTables& ranges;
  SearchWork& work;
  FastResult kept{kNoBest, 0};
  int seeds[2] = {-1, -1};

  // No pair of a group can win when its bound exceeds the kept total, or
  // equals it while every pair of it comes later in JKList order.
  bool Hopeless(const Candidate& x) const {
    const int32_t bound = BoundOf(x);
    return bound > kept.total || (bound == kept.total && MinIndexOf(x) >= kept.c);
  }

  void ScoreTile(int tile) {
    ++work.tiles;
    score(tables, block, tile, kept);
  }

  // The bounds of the four groups of quad q, into out[0..3].
  void Bound(int q, Candidate* out) {
    int groups[4];
    QuadGroups(q, groups);
    int32_t values[4];
    bound(ranges, bounds, q, kept.total, values);
    work.bounds += 4;
    for (int i = 0; i < 4; ++i) out[i] = MakeCandidate(values[i], ranges.min_index[groups[i]], groups[i]);
  }

  // The groups from the largest down, the lowest bound first at each level:
  // the 16 groups of 16 x 16 pairs, the four 8 x 8 inside each, the four
  // tiles inside those.
  void Run() {
    Candidate top[16];
    for (int q = 0; q < 4; ++q) {
      const int first = 4 * q;
      Bound(q, &top[first]);
    }
    std::sort(top, top + 16);
    for (const Candidate& t : top) {
      if (Hopeless(t)) continue;
      Candidate middle[4];
      Bound(4 + GroupIn(t), middle);
      std::sort(middle, middle + 4);
      for (const Candidate& m : middle) {
        if (Hopeless(m)) continue;
        Candidate tiles[4];
        Bound(4 + GroupIn(m), tiles);
        std::sort(tiles, tiles + 4);
        for (const Candidate& c : tiles) {
          const int tile = GroupIn(c) - kGroupFirst[2];
          if (!Hopeless(c) && tile != seeds[0] && tile != seeds[1]) ScoreTile(tile);
        }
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
    b.scale = static_cast<float>(slot.weight) / 567.0f;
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

FastResult SearchBlockBounded(const FastTables& tables, const RangeTables& ranges, const SearchKernels& kernels,
                              const FastBlock& block, int left_tile, SearchWork& work) {
  BoundBlock bounds;
  PrepareBounds(block, bounds);
  Search search{tables, kernels.score, kernels.bound, block, bounds, ranges, work};
  search.seeds[0] = GridPosition(block.seed_j, block.seed_k) / 16;
  search.ScoreTile(search.seeds[0]);
  if (left_tile >= 0 && left_tile != search.seeds[0]) {
    search.seeds[1] = left_tile;
    search.ScoreTile(left_tile);
  }
  search.Run();
  return search.kept;
}

}  // namespace orvan
