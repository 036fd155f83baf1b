// The vector search of the best-quality encoder, compiled for every
// instruction set of the fast encoder's kernels and chosen the same way.
#pragma once

#include <cstdint>

#include "encoder/best/best_rule.h"

namespace orvan {

// A block as the kernels score it.
struct BestSearchBlock {
  int32_t source[4][3] = {};
  int32_t incoming[4][3] = {};
  // Dots 0..3 targets without the carry inside the block (dot 0's is final).
  int32_t target[4][3] = {};
  int carried = 0;  // 1 when each dot after the first takes its left neighbour's error
  int32_t weight[3] = {1, 1, 1};
  int32_t dither = 0;
  // Where the search starts, so that the bound is tight early: the pair
  // kept by the block to the left (if seed_left) and the one above (if
  // seed_up), then the pairs around the block's mean colour.
  int seed_left = 0;
  int32_t left_j = 0;
  int32_t left_k = 0;
  int seed_up = 0;  // the pair kept by the block above
  int32_t up_j = 0;
  int32_t up_k = 0;
  int32_t seed_j = 0;
  int32_t seed_k = 0;
};

struct BestResult {
  int32_t total = 0;
  int32_t c = 0;  // JKList position of the kept candidate
};

// The first candidate in JKList order of least total, as the plain search
// over all candidates finds it, with the kernels of `instruction_set` (one of
// FastInstructionSets(); for another, those of BestKernelSetFor).
BestResult SearchBlockBest(const BestTables& tables, const BestSearchBlock& block,
                           int64_t instruction_set);

// The instruction set whose kernels SearchBlockBest runs for `instruction_set`,
// by the fast kernels' rule (InstructionSetFor): that one when it is compiled
// in, otherwise the build's baseline.
int64_t BestKernelSetFor(int64_t instruction_set);

}  // namespace orvan
