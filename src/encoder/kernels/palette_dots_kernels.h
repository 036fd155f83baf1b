// The vector searches of the palette-dots encoder, compiled for every
// instruction set of the other kernels and chosen the same way.
#pragma once

#include <cstdint>

#include "encoder/best/palette_dots_rule.h"
#include "encoder/kernels/best_kernels.h"

namespace orvan {

// A block's dots without diffusion, and how much error each subset of them
// may take and still matter (SubsetCaps).
struct SubsetSearchBlock {
  int32_t target[4][3] = {};
  int32_t weight[3] = {1, 1, 1};
  int32_t cap[kSubsets] = {};
  int32_t all_c = -1;  // the pair kept for all dots, where the search starts (-1: none)
};

// For every subset besides none and all dots whose cap is not negative: the
// least YJK error over its dots of the candidates that keep within the cap,
// and the first JKList position with it, as a plain search over all
// candidates finds them; kNoSubset where no candidate keeps within it. The
// two others are left as they are. With the kernels of `instruction_set`
// (one of FastInstructionSets()).
void SearchSubsets(const BestTables& tables, const SubsetSearchBlock& block,
                   int64_t instruction_set, SubsetErrors& subsets);

// A block with its diffused errors and the picture's palette: the
// best-quality search's block (its seeds too) and each entry as shown.
struct PaletteSearchBlock {
  BestSearchBlock block;
  int32_t entries = 0;
  int32_t shown[kDotEntries][3] = {};
};

struct PaletteSearchResult {
  int32_t total = 0;
  int32_t palette_dots = 0;
  int32_t c = 0;  // JKList position of the kept candidate
};

// The candidate the rule keeps (least total, then fewest palette dots,
// then the first in JKList order), as the plain search over all candidates
// finds it, with the kernels of `instruction_set`.
PaletteSearchResult SearchPaletteDots(const BestTables& tables, const PaletteSearchBlock& block,
                                      int64_t instruction_set);

// The instruction set whose kernels the two searches above run for
// `instruction_set`, by the rule of the other kernels (KernelRowFor): that
// one when it is compiled in, otherwise the build's baseline.
int64_t PaletteKernelSetFor(int64_t instruction_set);

}  // namespace orvan
