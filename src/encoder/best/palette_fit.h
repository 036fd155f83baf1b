// The search for the picture's palette: greedy additions from the 512
// colours, then single-entry swaps, each move the one of least total error
// without diffusion, until none lowers it. The totals of every move are
// exact (see palette_dots_rule.h), so the search only needs them: the plain
// form scores every palette it tries over every block, the fast one only
// the blocks and colours a move can change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "encoder/best/palette_dots_rule.h"

namespace orvan {

// A block as the fit sees it: its dots' colours and subset errors.
struct FitBlock {
  int32_t target[4][3] = {};
  SubsetErrors subsets;
};

// The total of the palette and of every move from it: add[q] with colour q
// added, swap[i][q] with q in place of entry i + 1 (for q not in the palette).
struct FitTrials {
  int64_t current = 0;
  int64_t add[kPaletteColours] = {};
  int64_t swap[kDotEntries][kPaletteColours] = {};
};

// Fills `trials` for `palette`: its total and add, and swap too when asked.
using TrialsOf = std::function<void(const DotPalette& palette, bool swaps, FitTrials& trials)>;

// The most rounds of swaps; each lowers the total, and a picture takes far
// fewer. A bound of its own keeps the search's time bounded whatever the
// picture.
inline constexpr int kSwapRounds = 64;

// Greedy additions while one lowers the total, then rounds of the best move
// (an addition where entries are left, or a swap) while one does. Ties go to
// additions before swaps, then to lower entries, then to lower colours.
DotPalette SearchPalette(const TrialsOf& trials_of, FitTrials& trials);

// Every palette tried, scored over every block.
void PlainTrials(const PaletteTerms& terms, std::span<const FitBlock> blocks,
                 const DotPalette& palette, bool swaps, FitTrials& trials);

// The fast form's blocks: only those where some subset besides all dots
// can matter (the others have the same total under every palette).
struct SparseFit {
  std::vector<FitBlock> blocks;
  // Per block and dot: the least error of the rest of the block whenever the
  // dot is a palette dot, whatever the palette (from the least colour errors
  // of the other dots); a colour helps the dot only below the block's total
  // minus it.
  std::vector<std::array<int32_t, 4>> rest;
  int64_t fixed = 0;  // the total of the other blocks
};

// Adds one block: to the fitted ones or to the fixed total.
void AddSparseBlock(const PaletteTerms& terms, const FitBlock& block, SparseFit& fit);

// The sums over a share of the fitted blocks, kept apart per share so that
// any number of threads adds them up to the same totals.
struct SparseShare {
  int64_t current = 0;
  int64_t add[kPaletteColours] = {};
  int64_t removal[kDotEntries] = {};
  int64_t correction[kDotEntries][kPaletteColours] = {};
};

// Blocks [begin, end) of the fit into `share` (cleared first).
void SparseTrialsOfBlocks(const PaletteTerms& terms, const SparseFit& fit,
                          const DotPalette& palette, bool swaps, size_t begin, size_t end,
                          SparseShare& share);
// The shares' sums as the trials.
void CombineShares(const SparseFit& fit, const DotPalette& palette, bool swaps,
                   std::span<const SparseShare> shares, FitTrials& trials);

}  // namespace orvan
