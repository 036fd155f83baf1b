// The best-quality encoder's rule, shared by its plain search and its fast
// one: every dot takes the level of least error for its target, a block keeps
// the chroma pair of least total error, and each dot's error is diffused to
// the dots after it (Floyd-Steinberg, scaled by the dither strength).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/options.h"
#include "core/workspace.h"

namespace orvan {

// Diffused errors are kept in 1/4096 of a colour step: 1/16 of the
// Floyd-Steinberg weights times 1/256 of the strength.
inline constexpr int kDiffusionShift = 12;

// The strength 0..1 of the option as the rule's integer.
int32_t DitherFromStrength(double strength);

struct BestColour {
  int32_t r;
  int32_t g;
  int32_t b;
};

// A dot's error is at most 3 x 16 x 255^2 (below 2^22): with a visited
// level index (below 2^5) in its low bits it still fits in 31 bits, and the
// least of such values is the least error at its lowest level.
inline constexpr int kLevelBits = 5;

// Visited levels: all 32 in SCREEN 12, the 16 even ones in SCREEN 10.
// Offsets: o = J + 32 or K + 32 (0..63); the blue offset ob = 2 (J + 32) +
// (K + 32) (0..189) fixes blue at every level, so that the lanes of a vector
// of neighbouring K read consecutive cells.
inline constexpr int kBlueOffsets = 192;

// The search rules out tiles of 8 x 8 neighbouring pairs before it looks at
// a single pair: tile (jt, kt) holds J + 32 in 8 jt .. 8 jt + 7 and K + 32 in
// 8 kt .. 8 kt + 7; its blue offsets 2 (J + 32) + (K + 32) are 8 m .. 8 m + 21
// with m = 2 jt + kt. The least errors of a tile are kept for targets known
// only to lie in a range t .. t + 2^s - 1, s < kTileSpans: the target of a
// dot that takes its left neighbour's error.
inline constexpr int kTiles = 8;
inline constexpr int kTileSpans = 7;
inline constexpr int kTileBlue = 24;  // m = 0 .. 21 and room for a vector load

// A line's diffused errors and kept candidates, for pictures of up to
// `Lines` lines (and the row below the last that takes its errors).
template <int32_t Lines>
struct BestLines {
  int32_t incoming[Lines + 1][kMaxWidth + 2][3];
  int32_t kept[Lines][kMaxWidth / 4];
};

struct BestTables {
  // The colour the screen shows for candidate c (JKList order) at level
  // index i, 8 bits per channel.
  BestColour display[kCandidateCount][kLevelCount];
  // The same by offsets and visited level, for the fast search.
  alignas(64) int32_t red[64][kLevelCount];             // [J + 32][v]; green of K + 32 is the same
  alignas(64) int32_t red_high[64][kLevelCount];        // red << 16, beside a green in the low half
  alignas(64) int32_t green[kLevelCount][64];           // [v][K + 32]
  alignas(64) int32_t blue[kLevelCount][kBlueOffsets];  // [v][ob]
  // For a target channel value t: the lowest visited level at which the
  // channel alone has its least squared error, and that error; and both in
  // one value, the error above kLevelBits bits of level.
  alignas(64) int32_t min_packed[256][64];  // red by J + 32, green by K + 32
  alignas(64) int32_t min_term[256][64];
  alignas(64) int32_t min_packed_blue[256][kBlueOffsets];
  alignas(64) int32_t min_term_blue[256][kBlueOffsets];
  // The least and greatest difference of two shown channels over the
  // visited levels of [J + 32][K + 32]: red - green, red - blue, green - blue.
  alignas(64) int32_t pair_low[3][64][64];
  alignas(64) int32_t pair_high[3][64][64];
  // The weighted squared error of a channel of target value t at a level,
  // by position, so that scanning a level costs three loads: red and green
  // at y + J + 32 and y + K + 32 (code clamp(x - 32, 0, 31)), blue at
  // 2 (J + 32) + (K + 32) - 5 y + 155 (code clamp((253 - i) >> 2, 0, 31)),
  // y the level index. With the run's weights, shifted up by kLevelBits.
  alignas(64) int32_t red_term[256][96];
  alignas(64) int32_t green_term[256][96];
  alignas(64) int32_t blue_term[256][352];
  // The least min_term and min_term_blue over the pairs of a tile, over the
  // targets t .. t + 2^s - 1: [s][t][jt] for red and [s][t][kt] for green
  // (one table, as min_term is), [s][t][m] for blue. And the widest
  // pair_low .. pair_high of a tile.
  alignas(64) int32_t tile_red[kTileSpans][256][kTiles];
  alignas(64) int32_t tile_blue[kTileSpans][256][kTileBlue];
  alignas(64) int32_t tile_pair_low[3][kTiles][kTiles];
  alignas(64) int32_t tile_pair_high[3][kTiles][kTiles];
  // The shown colours of a pair lie close to a line of direction (1, 1,
  // 5/4): the chroma c = 5 wr r + 5 wg g - 4 (wr + wg) b hardly changes
  // along it, and r - g not at all. With the run's weights, c of the shown
  // colour over the visited levels of [J + 32][K + 32] lies in chroma_low ..
  // chroma_high, and over a tile in tile_chroma_low .. high.
  alignas(64) int32_t chroma_low[64][64];
  alignas(64) int32_t chroma_high[64][64];
  alignas(64) int32_t tile_chroma_low[kTiles][kTiles];
  alignas(64) int32_t tile_chroma_high[kTiles][kTiles];
  int32_t chroma_weight[3] = {5, 5, -8};
  // A difference x of c weighs at least x^2 * chroma_scale, beside the
  // weight of r - g: the two are independent under the weights.
  float chroma_scale = 0;
  alignas(64) int32_t candidate[64][64];  // JKList position of [J + 32][K + 32]
  int32_t j_of[kCandidateCount];
  int32_t k_of[kCandidateCount];
  int step = 1;  // level index of visited level v is v * step
  int visited = 32;

  // The lines of a screen's picture, held here; those of a taller frame
  // are made by its first run and kept (see UseLinesFor).
  BestLines<kMaxHeight> screen_lines;
  LargePtr<BestLines<kMaxFrameLines>> frame_lines;
  // The errors diffused into each dot from the dots before it, by screen
  // line (top first) and column + 1; the cells beyond the picture take what
  // falls off its edges.
  int32_t (*incoming)[kMaxWidth + 2][3] = screen_lines.incoming;
  // The JKList position each block kept, by screen line and block.
  int32_t (*kept)[kMaxWidth / 4] = screen_lines.kept;

  BestTables() = default;
  // The lines point into the tables themselves.
  BestTables(const BestTables&) = delete;
  BestTables& operator=(const BestTables&) = delete;

  // Points the lines at rows enough for a picture of h lines; throws
  // std::bad_alloc when a frame's cannot be had.
  void UseLinesFor(int32_t h) {
    if (h <= kMaxHeight) {
      incoming = screen_lines.incoming;
      kept = screen_lines.kept;
      return;
    }
    if (!frame_lines) frame_lines = MakeLarge<BestLines<kMaxFrameLines>>();
    incoming = frame_lines->incoming;
    kept = frame_lines->kept;
  }
};

// The tables in three steps, so that threads can share the first and the
// last: the shown colours of candidates c_begin .. c_end - 1 from the run's
// JKList and CandidatePalette rows, and the ranges they show; then the
// colours by offsets and the tiles' ranges; then the per-channel level and
// error tables of target values t_begin .. t_end - 1.
void BuildBestCandidates(const Workspace& ws, ScreenMode screen_mode, const BestSettings& settings,
                         BestTables& tables, int c_begin, int c_end);
void BuildBestLevelTables(BestTables& tables, const BestSettings& settings);
void BuildBestMinimumRows(BestTables& tables, const BestSettings& settings, int t_begin, int t_end);
// Then the tiles' least errors over ranges of targets, from those rows.
void BuildBestTileSpans(BestTables& tables);

// One block: the stored colours of its four dots and the errors diffused
// into them from earlier blocks, in 1/4096.
struct BestBlock {
  int32_t source[4][3] = {};
  int32_t incoming[4][3] = {};
};

struct BestScore {
  int32_t total = 0;
  int32_t level[4] = {};     // level index of each dot
  int32_t error[4][3] = {};  // target minus shown colour
};

// A dot's target: its colour plus the diffused error, rounded, in 0..255.
inline int32_t DiffusedTarget(int32_t source, int32_t incoming) {
  const int32_t v = source + ((incoming + (1 << (kDiffusionShift - 1))) >> kDiffusionShift);
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The least weighted error of candidate c's colours for one dot's target,
// and the lowest visited level that shows it.
inline int32_t LeastDotError(const BestTables& tables, int c, const int32_t target[3],
                             const BestSettings& settings, int32_t* level) {
  const BestColour* row = tables.display[c];
  const auto error = [&](const BestColour& shown) {
    const int32_t r = target[0] - shown.r;
    const int32_t g = target[1] - shown.g;
    const int32_t b = target[2] - shown.b;
    return settings.weight[0] * r * r + settings.weight[1] * g * g + settings.weight[2] * b * b;
  };
  int32_t best = error(row[0]);
  int32_t best_i = 0;
  for (int i = tables.step; i < kLevelCount; i += tables.step) {
    const int32_t e = error(row[i]);
    if (e < best) {
      best = e;
      best_i = i;
    }
  }
  *level = best_i;
  return best;
}

// Candidate c scored in full: each dot's target takes the error of the dot
// to its left in the block (7/16), and its lowest level of least error.
void ScoreBestCandidate(const BestTables& tables, const BestBlock& block, int c,
                        const BestSettings& settings, BestScore& score);

}  // namespace orvan
