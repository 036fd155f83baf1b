/*
 * Scores a block of four dots in which each dot shows either a YJK level or a palette colour.
 * Without diffusion, PlainSubsetErrors tabulates the YJK error by the set of dots that stays YJK,
 * and BlockTotal and BlockCandidate combine that table with four palette errors, so trying another
 * palette needs no new YJK search. With diffusion, ScorePaletteDotsCandidate walks the dots in
 * order for one pair, PrecedesInRule ranks the scores and PackPaletteDotsBlock writes the bytes.
 * BuildPaletteTerms has to run before a palette error is looked up.
 */
#include "encoder/best/palette_dots_rule.h"

#include <algorithm>

#include "format/yjk_colour.h"

namespace orvan {
namespace {

int32_t Square(int32_t d) { return d * d; }

// A clear bit p means dot p is outside: subset 5 (binary 0101) adds value[1] and value[3], and
// kAllDots adds nothing.
int32_t OutsideSum(int subset, const int32_t value[4]) {
  int32_t sum = 0;
  for (int p = 0; p < 4; ++p) {
    if ((subset & (1 << p)) == 0) sum += value[p];
  }
  return sum;
}

BestColour ShownColour(int q) {
  return BestColour{ShownPaletteLevel(q >> 6), ShownPaletteLevel((q >> 3) & 7),
                    ShownPaletteLevel(q & 7)};
}

}  // namespace

// Multiplying before dividing keeps the precision; the division rounds down, so a 5-bit level of
// 15 gives 3825 / 31 = 123 and 31 gives 255.
int32_t ShownPaletteLevel(int32_t v) { return PaletteLevel5(v) * 255 / 31; }

void BuildPaletteTerms(const BestSettings& settings, PaletteTerms& terms) {
  for (int ch = 0; ch < 3; ++ch) {
    for (int t = 0; t < 256; ++t) {
      for (int v = 0; v < 8; ++v)
        terms.term[ch][t][v] = settings.weight[ch] * Square(t - ShownPaletteLevel(v));
    }
  }
}

int32_t LeastColourError(const PaletteTerms& terms, const int32_t target[3]) {
  int32_t sum = 0;
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t* row = terms.term[ch][target[ch]];
    // The 512 colours are every combination of three channel levels, so each channel can take its
    // own minimum and the sum is still the error of a real colour.
    sum += *std::min_element(row, row + 8);
  }
  return sum;
}

ScreenPalette ScreenPaletteOf(const DotPalette& palette) {
  ScreenPalette screen;
  for (int i = 0; i < palette.count; ++i) {
    const int q = palette.colour[i];
    // Colour 339 unpacks to red 5, green 2, blue 3, since 5 * 64 + 2 * 8 + 3 = 339.
    screen.entry[static_cast<size_t>(i) + 1] =
        PaletteColour{static_cast<uint8_t>(q >> 6), static_cast<uint8_t>((q >> 3) & 7),
                      static_cast<uint8_t>(q & 7)};
  }
  return screen;
}

EntryChoice NearestEntry(const PaletteTerms& terms, const DotPalette& palette,
                         const int32_t target[3]) {
  EntryChoice choice;
  for (int i = 0; i < palette.count; ++i) {
    const int32_t e = ColourError(terms, target, palette.colour[i]);
    if (e < choice.error) {
      choice.error = e;
      choice.entry = i + 1;
    }
  }
  return choice;
}

int32_t BlockTotal(const SubsetErrors& subsets, const int32_t entry_error[4]) {
  // With every dot in YJK there is no outside sum, so the loop can leave this subset out, and the
  // total never exceeds the all-YJK error.
  int32_t best = subsets.error[kAllDots];
  for (int s = 0; s < kAllDots; ++s)
    best = std::min(best, subsets.error[s] + OutsideSum(s, entry_error));
  return best;
}

int32_t BlockCandidate(const SubsetErrors& subsets, const int32_t entry_error[4]) {
  // A pair of least total leaves in YJK a subset of least total, and the
  // first pair of a subset's least error leaves in YJK at least that subset.
  // So the fewest palette dots are those of the largest such subsets.
  const int32_t total = BlockTotal(subsets, entry_error);
  int most_yjk = -1;
  int32_t first = kCandidateCount;
  for (int s = 0; s < kSubsets; ++s) {
    // The sum is formed exactly as in BlockTotal, so at least one subset matches and `first` is
    // always replaced. With error[15] = 100, error[3] = 60 and palette errors of 20 for dots 2 and
    // 3, both subsets total 100 and subset 15 wins with four YJK dots.
    if (subsets.error[s] + OutsideSum(s, entry_error) != total) continue;
    const int yjk = __builtin_popcount(static_cast<unsigned>(s));
    if (yjk > most_yjk || (yjk == most_yjk && subsets.candidate[s] < first)) {
      most_yjk = yjk;
      first = subsets.candidate[s];
    }
  }
  return first;
}

void SubsetCaps(int32_t all_dots, const int32_t least_colour[4], int32_t caps[kSubsets]) {
  // With all_dots = 100 and a least colour error of 30 per dot, a three-dot subset may cost up to
  // 70, while the empty one gets -20 and is ruled out.
  for (int s = 0; s < kSubsets; ++s) caps[s] = all_dots - OutsideSum(s, least_colour);
}

void DotErrors(const BestTables& tables, const int32_t target[4][3], int c,
               const BestSettings& settings, int32_t error[4]) {
  int32_t level = 0;
  for (int p = 0; p < 4; ++p) error[p] = LeastDotError(tables, c, target[p], settings, &level);
}

void PlainSubsetErrors(const BestTables& tables, const int32_t target[4][3],
                       const BestSettings& settings, SubsetErrors& subsets) {
  subsets.error[0] = 0;
  subsets.candidate[0] = 0;
  for (int s = 1; s < kSubsets; ++s) subsets.error[s] = kNoSubset + 1;
  for (int c = 0; c < kCandidateCount; ++c) {
    int32_t error[4];
    DotErrors(tables, target, c, settings, error);
    for (int s = 1; s < kSubsets; ++s) {
      int32_t sum = 0;
      for (int p = 0; p < 4; ++p) sum += (s & (1 << p)) != 0 ? error[p] : 0;
      // Candidates come in rising order and only a strictly smaller sum replaces the old one, so
      // the first candidate survives a tie.
      if (sum < subsets.error[s]) {
        subsets.error[s] = sum;
        subsets.candidate[s] = c;
      }
    }
  }
}

void ScorePaletteDotsCandidate(const BestTables& tables, const PaletteTerms& terms,
                               const DotPalette& palette, const BestBlock& block, int c,
                               const BestSettings& settings, PaletteDotsScore& score) {
  score.total = 0;
  score.palette_dots = 0;
  int32_t carry[3] = {0, 0, 0};
  for (int p = 0; p < 4; ++p) {
    int32_t target[3];
    for (int ch = 0; ch < 3; ++ch) {
      // The carry is brought to the scale of `incoming` before the two are added. The resulting
      // target indexes the palette terms, so it has to lie in 0..255.
      target[ch] = DiffusedTarget(block.source[p][ch],
                                  block.incoming[p][ch] + carry[ch] * 7 * settings.dither);
    }
    int32_t level = 0;
    const int32_t yjk = LeastDotError(tables, c, target, settings, &level);
    const EntryChoice entry = NearestEntry(terms, palette, target);
    // A tie goes to YJK. With an empty palette entry.error is kNoEntry, so a smaller YJK error
    // also keeps the index entry.entry - 1 below from becoming -1.
    const bool yjk_dot = yjk <= entry.error;
    const BestColour shown =
        yjk_dot ? tables.display[c][level] : ShownColour(palette.colour[entry.entry - 1]);
    score.level[p] = yjk_dot ? level : 0;
    score.entry[p] = yjk_dot ? 0 : entry.entry;
    score.error[p][0] = target[0] - shown.r;
    score.error[p][1] = target[1] - shown.g;
    score.error[p][2] = target[2] - shown.b;
    score.total += yjk_dot ? yjk : entry.error;
    score.palette_dots += yjk_dot ? 0 : 1;
    // The next dot's target depends on what this dot shows, so the dots cannot be scored out of
    // order or independently.
    for (int ch = 0; ch < 3; ++ch) carry[ch] = score.error[p][ch];
  }
}

bool PrecedesInRule(const PaletteDotsScore& score, int c, const PaletteDotsScore& other,
                    int other_c) {
  if (score.total != other.total) return score.total < other.total;
  if (score.palette_dots != other.palette_dots) return score.palette_dots < other.palette_dots;
  // Distinct candidates never compare equal, so the winner does not depend on the order in which
  // they are compared.
  return c < other_c;
}

void PackPaletteDotsBlock(const PaletteDotsScore& score, int32_t j, int32_t k, uint8_t out[4]) {
  // Adding 64 makes negative values positive without changing their low six bits: -5 becomes 59,
  // split into 3 and 7. Dividing -5 by 8 directly would give 0 and lose the upper bits.
  const int32_t pair_bits[4] = {(k + 64) & 7, ((k + 64) / 8) & 7, (j + 64) & 7, ((j + 64) / 8) & 7};
  for (int p = 0; p < 4; ++p) {
    const int32_t dot = score.entry[p] != 0 ? (score.entry[p] << 4) | 8 : score.level[p] << 3;
    out[p] = static_cast<uint8_t>(dot | pair_bits[p]);
  }
}

}  // namespace orvan
