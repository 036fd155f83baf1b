// The bounded search of one block: lower bounds of the error over groups of
// chroma pairs, from the range tables, decide which groups are scored at all.
#pragma once

#include <algorithm>
#include <cstdint>

#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/range_tables.h"

namespace orvan {

// What the search of one block cost.
struct SearchWork {
  int64_t bounds = 0;  // group bounds computed
  int64_t tiles = 0;   // tiles of 16 pairs scored with the exact kernels
};

// The counted slots of a block as the bounds read them.
struct BoundSlot {
  int32_t carried;  // 0: plain; 1: carried after an uncounted partner
  float scale;      // weight / 567: the bound's squares are 567 times the error
  int32_t bucket;   // luma bucket of the slot's target (plain) or its partner's (carried)
  int32_t sum[3];   // red, green, blue of the target, plus the partner's when carried
  int32_t a, u, v;  // the forms of `sum`
};

struct BoundBlock {
  BoundSlot slot[4];
  int count = 0;
};

void PrepareBounds(const FastBlock& block, BoundBlock& bounds);

// Sorts four keys (the search's lists of the groups inside a group) by the
// network of five compare-exchanges, each a minimum and a maximum without a
// branch, where a general sort on so few values mostly paid for its calls
// and mispredicted branches.
inline void SortFour(int64_t* x) {
  const auto exchange = [x](int a, int b) {
    const int64_t low = std::min(x[a], x[b]);
    x[b] = std::max(x[a], x[b]);
    x[a] = low;
  };
  exchange(0, 1);
  exchange(2, 3);
  exchange(0, 2);
  exchange(1, 3);
  exchange(1, 2);
}

// The kernels of one instruction set.
struct SearchKernels {
  TileScorer score;
  QuadBounder bound;
  // The quads one pass of `bound` takes: where it is two, the search bounds
  // the groups inside the next hopeful group beside those it descends into.
  int quads_per_pass = 1;
};

// The first candidate in JKList order whose full total is the smallest, as
// SearchBlockFast finds it. The search scores the tile of the block's mean
// colour and the tile `left_tile` (the left neighbour's choice, -1 for none)
// first, then walks the groups from the largest down, the lowest bound first,
// and scores only the tiles whose bound can still beat the kept total.
FastResult SearchBlockBounded(const FastTables& tables, const RangeTables& ranges,
                              const SearchKernels& kernels, const FastBlock& block, int left_tile,
                              SearchWork& work);

}  // namespace orvan
