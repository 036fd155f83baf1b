// The palette-dots rule, beside the best-quality rule it extends. In SCREEN
// 10 a dot whose attribute bit is set shows palette entry (byte >> 4) in
// place of its YJK colour, while the block's J and K still serve its other
// dots. So every dot takes, against its target, the least error of the
// block's YJK levels and of the picture's palette entries (YJK where they
// tie, the lowest entry among equal entries), and the block keeps the chroma
// pair of least total; of those the one with the fewest palette dots, then
// the first in JKList order. A block that palette dots cannot improve thus
// keeps the best-quality encoder's pair and bytes, and a screen shown with
// the wrong palette goes wrong only where palette dots were worth it.
//
// The palette is fitted to the picture on the total error without
// diffusion, which needs no encoding per palette tried: for each block the
// least YJK error of every subset S of its dots that stays YJK (error[S])
// gives its total for any palette, the least over S of error[S] plus the
// palette errors of the dots outside S.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "encoder/best/best_rule.h"
#include "format/screen_palette.h"

namespace orvan {

// The colours a palette entry can hold, 3 bits a channel: colour q has red
// q >> 6, green (q >> 3) & 7, blue q & 7.
inline constexpr int kPaletteColours = 512;
// Entries 1..15. While colour 0 is transparent (BASIC's default) a dot of
// entry 0 shows the border colour, so entry 0 is never used and stays black.
inline constexpr int kDotEntries = kPaletteSize - 1;
inline constexpr int kSubsets = 16;  // of a block's four dots, bit p for dot p
inline constexpr int kAllDots = kSubsets - 1;

// A subset's error where it can never give a block's least total: above any
// total the block has. And a dot's palette error while the palette is empty.
// Four of each and a subset's true error still fit in 31 bits.
inline constexpr int32_t kNoSubset = 1 << 28;
inline constexpr int32_t kNoEntry = 1 << 26;

// Palette level v (0..7) as the screen shows it on the 8-bit scale.
int32_t ShownPaletteLevel(int32_t v);

// The weighted squared error of an 8-bit channel target t against each
// palette level, for the run's weights.
struct PaletteTerms {
  int32_t term[3][256][8];
};
void BuildPaletteTerms(const BestSettings& settings, PaletteTerms& terms);

inline int32_t ColourError(const PaletteTerms& terms, const int32_t target[3], int q) {
  return terms.term[0][target[0]][q >> 6] + terms.term[1][target[1]][(q >> 3) & 7] +
         terms.term[2][target[2]][q & 7];
}

// The least error of any of the 512 colours: a bound on every palette's.
int32_t LeastColourError(const PaletteTerms& terms, const int32_t target[3]);

// The picture's palette as the dots choose from it: entries 1..count hold
// colour[0 .. count - 1], in rising colour order.
struct DotPalette {
  int count = 0;
  int32_t colour[kDotEntries] = {};
};

// Entries 1..count as the file carries them; entry 0 and the unused ones black.
ScreenPalette ScreenPaletteOf(const DotPalette& palette);

// A dot's least palette error and the first entry (1..count) with it; entry
// 0 and kNoEntry for an empty palette.
struct EntryChoice {
  int32_t error = kNoEntry;
  int32_t entry = 0;
};
EntryChoice NearestEntry(const PaletteTerms& terms, const DotPalette& palette,
                         const int32_t target[3]);

// One block's least YJK error by subset of its dots (error[0] = 0) and the
// first JKList position with it. An error of kNoSubset marks a subset that
// can never give the block's least total (see SubsetCaps).
struct SubsetErrors {
  int32_t error[kSubsets] = {};
  int32_t candidate[kSubsets] = {};
};

// The block's least total for the dots' palette errors `entry_error`, and
// the pair the rule keeps: of the least total, the fewest palette dots,
// then the first JKList position.
int32_t BlockTotal(const SubsetErrors& subsets, const int32_t entry_error[4]);
int32_t BlockCandidate(const SubsetErrors& subsets, const int32_t entry_error[4]);

// Subset S matters only while error[S] plus the least colour errors of the
// dots outside it stays within all_dots, the error of every dot in YJK,
// which every palette leaves open: caps[S] is that margin (negative: S never
// matters). caps[kAllDots] is all_dots itself.
void SubsetCaps(int32_t all_dots, const int32_t least_colour[4], int32_t caps[kSubsets]);

// Each dot's least YJK error for candidate c against fixed targets.
void DotErrors(const BestTables& tables, const int32_t target[4][3], int c,
               const BestSettings& settings, int32_t error[4]);

// Every subset's least error and first candidate, every candidate tried.
void PlainSubsetErrors(const BestTables& tables, const int32_t target[4][3],
                       const BestSettings& settings, SubsetErrors& subsets);

struct PaletteDotsScore {
  int32_t total = 0;
  int32_t palette_dots = 0;
  int32_t level[4] = {};     // level index of a YJK dot
  int32_t entry[4] = {};     // palette entry of a palette dot, 0 for a YJK dot
  int32_t error[4][3] = {};  // target minus shown colour
};

// Candidate c scored in full: each dot's target takes the error of the dot
// to its left in the block (7/16 of the strength), then its choice above.
void ScorePaletteDotsCandidate(const BestTables& tables, const PaletteTerms& terms,
                               const DotPalette& palette, const BestBlock& block, int c,
                               const BestSettings& settings, PaletteDotsScore& score);

// Whether it comes before `other` in the rule's order of candidates.
bool PrecedesInRule(const PaletteDotsScore& score, int c, const PaletteDotsScore& other,
                    int other_c);

// The four bytes: Y (bits 7..4) or the entry with the attribute bit 3, and
// the pair's bits in bits 2..0 as in every block.
void PackPaletteDotsBlock(const PaletteDotsScore& score, int32_t j, int32_t k, uint8_t out[4]);

}  // namespace orvan
