/*
 * Builds the palette one move at a time: SearchPalette asks a trials function for the total after
 * each possible move and takes the best one that strictly lowers it. PlainTrials answers by
 * rescoring whole palettes. The sparse route first sends each block through AddSparseBlock, which
 * keeps it or folds it into a fixed total. SparseTrialsOfBlocks then sums the changes over a range
 * of kept blocks into a share, and CombineShares turns the shares into totals. The shares have to
 * cover the kept blocks exactly once, for the same palette and swap flag.
 */
#include "encoder/best/palette_fit.h"

#include <algorithm>
#include <bitset>
#include <limits>

namespace orvan {
namespace {

bool InPalette(const DotPalette& palette, int q) {
  return std::find(palette.colour, palette.colour + palette.count, q) !=
         palette.colour + palette.count;
}

// Needs a free slot, since count is not checked here. Larger colours shift up by one to keep the
// rising order, so the entry numbers of those colours change.
void Insert(DotPalette& palette, int q) {
  int at = palette.count++;
  for (; at > 0 && palette.colour[at - 1] > q; --at) palette.colour[at] = palette.colour[at - 1];
  palette.colour[at] = q;
}

void RemoveEntry(DotPalette& palette, int i) {
  std::copy(palette.colour + i + 1, palette.colour + palette.count, palette.colour + i);
  --palette.count;
}

DotPalette Without(const DotPalette& palette, int i) {
  DotPalette rest = palette;
  RemoveEntry(rest, i);
  return rest;
}

DotPalette With(const DotPalette& palette, int q) {
  DotPalette more = palette;
  Insert(more, q);
  return more;
}

int64_t PlainTotal(const PaletteTerms& terms, std::span<const FitBlock> blocks,
                   const DotPalette& palette) {
  // One block's total fits in 32 bits, but the sum over a picture's blocks may not.
  int64_t total = 0;
  for (const FitBlock& block : blocks) {
    int32_t entry_error[4];
    for (int p = 0; p < 4; ++p)
      entry_error[p] = NearestEntry(terms, palette, block.target[p]).error;
    total += BlockTotal(block.subsets, entry_error);
  }
  return total;
}

// A dot's two least palette errors and the entry (0-based) of the first.
struct DotState {
  int32_t best = kNoEntry;
  int32_t second = kNoEntry;
  // Stays -1 for an empty palette. With a single entry `second` stays kNoEntry, which is just the
  // error the dot has once that entry is removed.
  int32_t entry = -1;
};

DotState StateOf(const PaletteTerms& terms, const DotPalette& palette, const int32_t target[3]) {
  DotState state;
  for (int i = 0; i < palette.count; ++i) {
    const int32_t e = ColourError(terms, target, palette.colour[i]);
    if (e < state.best) {
      state.second = state.best;
      state.best = e;
      state.entry = i;
    } else if (e < state.second) {
      state.second = e;
    }
  }
  return state;
}

// The colours that may lower the block's total `total` from the dots'
// palette errors `entry_error`: a colour lowers it only through a dot whose
// error it lowers, and then the total is at least the colour's error plus
// the dot's rest.
struct ColourList {
  // Only the first `count` colours are meaningful; the array is not cleared between blocks.
  int count = 0;
  int16_t colour[kPaletteColours];
};

void HelpfulColours(const PaletteTerms& terms, const FitBlock& block,
                    const std::array<int32_t, 4>& rest, const int32_t entry_error[4], int32_t total,
                    ColourList& list) {
  std::bitset<kPaletteColours> seen;
  list.count = 0;
  for (int p = 0; p < 4; ++p) {
    // A colour has to beat both the dot's present error and what the total leaves for it: with
    // total 100, rest 70 and a present error of 50, only colours with an error below 30 are
    // listed.
    const int32_t below = std::min(entry_error[p], total - rest[static_cast<size_t>(p)]);
    if (below <= 0) continue;
    const int32_t* target = block.target[p];
    const int32_t* red = terms.term[0][target[0]];
    const int32_t* green = terms.term[1][target[1]];
    const int32_t* blue = terms.term[2][target[2]];
    for (int r = 0; r < 8; ++r) {
      // Errors are not negative, so once red alone, or red plus green, reaches the limit, no blue
      // level can bring the sum back under it.
      if (red[r] >= below) continue;
      for (int g = 0; g < 8; ++g) {
        const int32_t rg = red[r] + green[g];
        if (rg >= below) continue;
        for (int b = 0; b < 8; ++b) {
          const int q = (r << 6) | (g << 3) | b;
          if (rg + blue[b] < below && !seen[static_cast<size_t>(q)]) {
            // Callers add the block's change once per listed colour, so a colour that helps two
            // dots must appear only once.
            seen.set(static_cast<size_t>(q));
            list.colour[list.count++] = static_cast<int16_t>(q);
          }
        }
      }
    }
  }
}

// The block's total with colour q added to palette errors `entry_error`.
int32_t TotalWith(const PaletteTerms& terms, const FitBlock& block, const int32_t entry_error[4],
                  int q) {
  int32_t lowered[4];
  // An added colour leaves the other entries in place, so a dot's error can fall but never rise.
  for (int p = 0; p < 4; ++p)
    lowered[p] = std::min(entry_error[p], ColourError(terms, block.target[p], q));
  return BlockTotal(block.subsets, lowered);
}

}  // namespace

DotPalette SearchPalette(const TrialsOf& trials_of, FitTrials& trials) {
  DotPalette palette;
  while (palette.count < kDotEntries) {
    trials_of(palette, false, trials);
    int64_t best = trials.current;
    int chosen = -1;
    for (int q = 0; q < kPaletteColours; ++q) {
      // The strict comparison and rising q give ties to the lowest colour, and a palette that no
      // colour improves ends the loop with fewer than 15 entries.
      if (trials.add[q] < best && !InPalette(palette, q)) {
        best = trials.add[q];
        chosen = q;
      }
    }
    if (chosen < 0) break;
    Insert(palette, chosen);
  }
  for (int round = 0; round < kSwapRounds; ++round) {
    // The last move changed the palette, so the totals are stale and have to be computed again,
    // this time with the swaps.
    trials_of(palette, true, trials);
    int64_t best = trials.current;
    int chosen = -1;
    int replaced = -1;
    for (int q = 0; q < kPaletteColours && palette.count < kDotEntries; ++q) {
      if (trials.add[q] < best && !InPalette(palette, q)) {
        best = trials.add[q];
        chosen = q;
      }
    }
    for (int i = 0; i < palette.count; ++i) {
      for (int q = 0; q < kPaletteColours; ++q) {
        // `best` already holds the best addition, so a swap has to be strictly better than it to
        // be chosen.
        if (trials.swap[i][q] < best && !InPalette(palette, q)) {
          best = trials.swap[i][q];
          chosen = q;
          replaced = i;
        }
      }
    }
    if (chosen < 0) break;
    // The removal comes first: `replaced` is an index into the palette before the insertion shifts
    // it, and a full palette has no slot for a sixteenth colour.
    if (replaced >= 0) RemoveEntry(palette, replaced);
    Insert(palette, chosen);
  }
  return palette;
}

void PlainTrials(const PaletteTerms& terms, std::span<const FitBlock> blocks,
                 const DotPalette& palette, bool swaps, FitTrials& trials) {
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  trials.current = PlainTotal(terms, blocks, palette);
  for (int q = 0; q < kPaletteColours; ++q) {
    const bool open = !InPalette(palette, q);
    // Moves that are not allowed get the largest value, which can never be below the search's best
    // total.
    trials.add[q] =
        open && palette.count < kDotEntries ? PlainTotal(terms, blocks, With(palette, q)) : kNone;
    for (int i = 0; i < palette.count && swaps; ++i) {
      trials.swap[i][q] = open ? PlainTotal(terms, blocks, With(Without(palette, i), q)) : kNone;
    }
  }
}

void AddSparseBlock(const PaletteTerms& terms, const FitBlock& block, SparseFit& fit) {
  int32_t least[4];
  for (int p = 0; p < 4; ++p) least[p] = LeastColourError(terms, block.target[p]);
  int32_t caps[kSubsets];
  SubsetCaps(block.subsets.error[kAllDots], least, caps);
  FitBlock kept = block;
  bool open = false;
  for (int s = 0; s < kAllDots; ++s) {
    // Marking the subset with a large error keeps it from giving the minimum, so later code can go
    // through all subsets without a separate flag.
    if (kept.subsets.error[s] > caps[s]) {
      kept.subsets.error[s] = kNoSubset;
    } else {
      open = true;
    }
  }
  if (!open) {
    // No palette can bring this block below its all-YJK error, so it adds a constant and needs no
    // further trials.
    fit.fixed += block.subsets.error[kAllDots];
    return;
  }
  std::array<int32_t, 4> rest{};
  for (int p = 0; p < 4; ++p) {
    int32_t least_rest = kNoSubset;
    for (int s = 0; s < kAllDots; ++s) {
      // Dot p takes a palette colour here, so only subsets without it count. Its own error is left
      // out of the sum, and the other outside dots get their lowest possible errors, which makes
      // the result a lower bound for every palette.
      if ((s & (1 << p)) != 0) continue;
      int32_t sum = kept.subsets.error[s];
      for (int o = 0; o < 4; ++o) {
        if (o != p && (s & (1 << o)) == 0) sum += least[o];
      }
      least_rest = std::min(least_rest, sum);
    }
    rest[static_cast<size_t>(p)] = least_rest;
  }
  fit.blocks.push_back(kept);
  fit.rest.push_back(rest);
}

void SparseTrialsOfBlocks(const PaletteTerms& terms, const SparseFit& fit,
                          const DotPalette& palette, bool swaps, size_t begin, size_t end,
                          SparseShare& share) {
  share.current = 0;
  std::fill(std::begin(share.add), std::end(share.add), 0);
  // Without swaps the removal and correction sums keep old values, so CombineShares must not be
  // asked for swaps from such a share.
  if (swaps) {
    std::fill(std::begin(share.removal), std::end(share.removal), 0);
    for (auto& row : share.correction) std::fill(std::begin(row), std::end(row), 0);
  }
  ColourList list;
  for (size_t b = begin; b < end; ++b) {
    const FitBlock& block = fit.blocks[b];
    const std::array<int32_t, 4>& rest = fit.rest[b];
    DotState state[4];
    int32_t best[4];
    for (int p = 0; p < 4; ++p) {
      state[p] = StateOf(terms, palette, block.target[p]);
      best[p] = state[p].best;
    }
    const int32_t total = BlockTotal(block.subsets, best);
    share.current += total;
    HelpfulColours(terms, block, rest, best, total, list);
    // Colours not in the list leave this block's total as it is, so their change is zero and can
    // be skipped.
    for (int n = 0; n < list.count; ++n)
      share.add[list.colour[n]] += TotalWith(terms, block, best, list.colour[n]) - total;
    if (!swaps) continue;
    // Only the entries its dots use change the block when they go; the
    // colours that then help include those that helped before.
    for (int p = 0; p < 4; ++p) {
      const int i = state[p].entry;
      bool first = i >= 0;
      // Dots that share an entry are handled together at the first of them; otherwise the removal
      // of that entry would be counted once per dot.
      for (int o = 0; o < p && first; ++o) first = state[o].entry != i;
      if (!first) continue;
      int32_t without[4];
      for (int o = 0; o < 4; ++o)
        without[o] = state[o].entry == i ? state[o].second : state[o].best;
      const int32_t total_without = BlockTotal(block.subsets, without);
      share.removal[i] += total_without - total;
      HelpfulColours(terms, block, rest, without, total_without, list);
      for (int n = 0; n < list.count; ++n) {
        const int q = list.colour[n];
        // Removal and addition do not simply add up within a block, and this term makes up the
        // difference. If a total of 100 becomes 130 without the entry, 90 with q added and 95 with
        // both, the removal is 30, the addition -10 and the correction -35 + 10 = -25, so 100 + 30
        // - 10 - 25 = 95.
        share.correction[i][q] += (TotalWith(terms, block, without, q) - total_without) -
                                  (TotalWith(terms, block, best, q) - total);
      }
    }
  }
}

void CombineShares(const SparseFit& fit, const DotPalette& palette, bool swaps,
                   std::span<const SparseShare> shares, FitTrials& trials) {
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  // The fixed blocks enter here once, not in a share, so the number of shares does not affect the
  // totals.
  int64_t current = fit.fixed;
  for (const SparseShare& share : shares) current += share.current;
  trials.current = current;
  for (int q = 0; q < kPaletteColours; ++q) {
    int64_t add = 0;
    for (const SparseShare& share : shares) add += share.add[q];
    const bool open = !InPalette(palette, q);
    trials.add[q] = open && palette.count < kDotEntries ? current + add : kNone;
    for (int i = 0; i < palette.count && swaps; ++i) {
      int64_t swap = current + add;
      // For a colour that no block lists after the entry is gone, the correction is zero and the
      // swap is just the removal plus the addition.
      for (const SparseShare& share : shares) swap += share.removal[i] + share.correction[i][q];
      trials.swap[i][q] = open ? swap : kNone;
    }
  }
}

}  // namespace orvan
