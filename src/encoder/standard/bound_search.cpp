#include "encoder/standard/bound_search.h"

#include <algorithm>

#include "encoder/standard/scoring.h"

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
  bool pairs = false;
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

  // The bounds of the four groups of each quad of quads[0 .. count - 1],
  // into out[0 .. 4 count - 1].
  void Bound(const int* quads, int count, Candidate* out) {
    int32_t values[16];
    bound(ranges, bounds, quads, count, kept.total, values);
    work.bounds += static_cast<decltype(work.bounds)>(4 * count);
    for (int n = 0; n < count; ++n) {
      int groups[4];
      QuadGroups(quads[n], groups);
      for (int i = 0; i < 4; ++i) {
        out[4 * n + i] = MakeCandidate(values[4 * n + i], ranges.min_index[groups[i]], groups[i]);
      }
    }
  }
  void Bound(int q, Candidate* out) { Bound(&q, 1, out); }

  // The bounds of the groups inside list[i], sorted, into `inside`. Where a
  // pass takes two quads, those inside the next hopeful group of the list
  // are bounded beside them and kept in `ahead` for when the visit gets
  // there: a bound stays a bound as the kept total falls.
  void BoundInside(const Candidate* list, int n, int i, Candidate* inside, Candidate* ahead,
                   int& ahead_of) {
    if (ahead_of == i) {
      std::copy(ahead, ahead + 4, inside);
    } else {
      int next = i + 1;
      while (next < n && Hopeless(list[next])) ++next;
      if (pairs && next < n) {
        const int quads[2] = {4 + GroupIn(list[i]), 4 + GroupIn(list[next])};
        Candidate both[8];
        Bound(quads, 2, both);
        std::copy(both, both + 4, inside);
        std::copy(both + 4, both + 8, ahead);
        ahead_of = next;
      } else {
        Bound(4 + GroupIn(list[i]), inside);
      }
    }
    SortFour(inside);
  }

  // The groups from the largest down, the lowest bound first at each level:
  // the 16 groups of 16 x 16 pairs, the four 8 x 8 inside each, the four
  // tiles inside those.
  void Run() {
    Candidate top[16];
    static constexpr int kTopQuads[4] = {0, 1, 2, 3};
    Bound(kTopQuads, 4, top);
    std::sort(top, top + 16);
    Candidate middle_ahead[4];
    int middle_ahead_of = -1;
    for (int t = 0; t < 16; ++t) {
      if (Hopeless(top[t])) continue;
      Candidate middle[4];
      BoundInside(top, 16, t, middle, middle_ahead, middle_ahead_of);
      Candidate tiles_ahead[4];
      int tiles_ahead_of = -1;
      for (int m = 0; m < 4; ++m) {
        if (Hopeless(middle[m])) continue;
        Candidate tiles[4];
        BoundInside(middle, 4, m, tiles, tiles_ahead, tiles_ahead_of);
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

FastResult SearchBlockBounded(const FastTables& tables, const RangeTables& ranges,
                              const SearchKernels& kernels, const FastBlock& block, int left_tile,
                              SearchWork& work) {
  BoundBlock bounds;
  PrepareBounds(block, bounds);
  Search search{tables, kernels.score, kernels.bound, block, bounds, ranges, work};
  search.pairs = kernels.quads_per_pass >= 2;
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
