/*
 * Fills the search's tables from the run's candidates and scores single candidates by the same
 * rule. The table steps feed one another: BuildBestCandidates must have covered the whole list
 * before BuildBestLevelTables rearranges its colours and ranges, BuildBestMinimumRows then reads
 * those colours for each target value, and BuildBestTileSpans needs all 256 of these rows. Calls
 * on separate ranges of candidates or of targets write separate cells, so threads can share those
 * two steps. ScoreBestCandidate reads just the shown colours and the level step.
 */
#include "encoder/best/best_rule.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvan {
namespace {

// A 5-bit channel as the screen shows it on the 8-bit scale.
int32_t Shown(int32_t component) { return (component / 8) * 255 / 31; }

int32_t Square(int32_t d) { return d * d; }

// The weights of the chroma 5 r + 5 g - 8 b under the error's weights.
void ChromaWeights(const BestSettings& settings, int32_t (&w)[3]) {
  w[0] = 5 * settings.weight[0];
  w[1] = 5 * settings.weight[1];
  // Blue's weight makes the three cancel along (1, 1, 5/4): 5 wr + 5 wg - 4 (wr + wg) * 5/4 = 0.
  // With weights 1, 1, 1 they are 5, 5, -8.
  w[2] = -4 * (settings.weight[0] + settings.weight[1]);
}

// The lowest visited level of least squared distance to t along `shown`
// (one channel of visited levels 0 .. count - 1, `stride` apart), and that
// distance.
void LeastLevel(const int32_t* shown, ptrdiff_t stride, int count, int32_t t, int32_t* level,
                int32_t* term) {
  int32_t best = Square(t - shown[0]);
  int best_v = 0;
  for (int v = 1; v < count; ++v) {
    const int32_t e = Square(t - shown[v * stride]);
    // Strictly less, so of equal distances the lowest level stays; ScoreBestCandidate settles ties
    // the same way through LeastDotError.
    if (e < best) {
      best = e;
      best_v = v;
    }
  }
  *level = best_v;
  *term = best;
}

}  // namespace

int32_t DitherFromStrength(double strength) {
  // Clamping comes before scaling, so a strength below 0 gives 0 and one above 1 gives kDitherOne.
  return static_cast<int32_t>(std::lround(std::clamp(strength, 0.0, 1.0) * kDitherOne));
}

void BuildBestCandidates(const Workspace& ws, ScreenMode screen_mode, const BestSettings& settings,
                         BestTables& tables, int c_begin, int c_end) {
  const int step = YStep(screen_mode);
  int32_t w[3];
  ChromaWeights(settings, w);
  for (int c = c_begin; c < c_end; ++c) {
    const JKPair jk = ws.JKList[c];
    const int oj = jk.j + 32;
    const int ok = jk.k + 32;
    tables.candidate[oj][ok] = c;
    tables.j_of[c] = jk.j;
    tables.k_of[c] = jk.k;
    // All levels are stored, even those SCREEN 10 does not visit, because BuildBestLevelTables may
    // read level 31 as filler.
    for (int i = 0; i < kLevelCount; ++i) {
      const PaletteEntry& e = ws.CandidatePalette[c][i];
      tables.display[c][i] = BestColour{Shown(e.r), Shown(e.g), Shown(e.b)};
    }
    for (int pair = 0; pair < 3; ++pair) {
      // Differences of two shown channels lie in -255..255, so these opposite extremes give way to
      // the first level looked at.
      int32_t low = 255;
      int32_t high = -255;
      for (int i = 0; i < kLevelCount; i += step) {
        const BestColour& shown = tables.display[c][i];
        const int32_t diff =
            pair == 0 ? shown.r - shown.g : (pair == 1 ? shown.r - shown.b : shown.g - shown.b);
        low = std::min(low, diff);
        high = std::max(high, diff);
      }
      tables.pair_low[pair][oj][ok] = low;
      tables.pair_high[pair][oj][ok] = high;
    }
    int32_t low = 2147483647;
    int32_t high = -2147483647;
    // Just the visited levels count: a level the mode cannot use would widen the range and weaken
    // the bound drawn from it.
    for (int i = 0; i < kLevelCount; i += step) {
      const BestColour& shown = tables.display[c][i];
      const int32_t chroma = w[0] * shown.r + w[1] * shown.g + w[2] * shown.b;
      low = std::min(low, chroma);
      high = std::max(high, chroma);
    }
    tables.chroma_low[oj][ok] = low;
    tables.chroma_high[oj][ok] = high;
  }
  // One share alone writes the two values common to all candidates, so threads do not write them
  // at once. They are set only when some call starts at candidate 0, and the later steps depend on
  // them.
  if (c_begin == 0) {
    tables.step = step;
    tables.visited = kLevelCount / step;
  }
}

namespace {

// The range of each tile of 8 x 8 pairs, from the ranges of its pairs.
void TileRanges(const int32_t (&low)[64][64], const int32_t (&high)[64][64],
                int32_t (&tile_low)[kTiles][kTiles], int32_t (&tile_high)[kTiles][kTiles]) {
  for (int jt = 0; jt < kTiles; ++jt) {
    for (int kt = 0; kt < kTiles; ++kt) {
      int32_t least = 2147483647;
      int32_t most = -2147483647;
      for (int oj = 8 * jt; oj < 8 * jt + 8; ++oj) {
        for (int ok = 8 * kt; ok < 8 * kt + 8; ++ok) {
          least = std::min(least, low[oj][ok]);
          most = std::max(most, high[oj][ok]);
        }
      }
      tile_low[jt][kt] = least;
      tile_high[jt][kt] = most;
    }
  }
}

// The chroma's least weight per squared step, 1 / (25 wr + 25 wg + 16 (wr +
// wg)^2 / wb), a little below its value so that float rounding cannot lift
// a bound above the error it bounds.
float ChromaScale(const BestSettings& settings) {
  const double wr = settings.weight[0];
  const double wg = settings.weight[1];
  const double wb = settings.weight[2];
  // With weights 1, 1, 1 this is 25 + 25 + 16 * 4 = 114, so the scale comes out just under 1/114.
  const double norm = 25 * wr + 25 * wg + 16 * (wr + wg) * (wr + wg) / wb;
  return static_cast<float>((1.0 - 1e-5) / norm);
}

}  // namespace

void BuildBestLevelTables(BestTables& tables, const BestSettings& settings) {
  ChromaWeights(settings, tables.chroma_weight);
  tables.chroma_scale = ChromaScale(settings);
  TileRanges(tables.chroma_low, tables.chroma_high, tables.tile_chroma_low,
             tables.tile_chroma_high);
  for (int pair = 0; pair < 3; ++pair) {
    TileRanges(tables.pair_low[pair], tables.pair_high[pair], tables.tile_pair_low[pair],
               tables.tile_pair_high[pair]);
  }
  for (int v = 0; v < kLevelCount; ++v) {
    // In SCREEN 10 the step is 2: v = 15 reads level 30, while v = 16 and above would pass the end
    // and are held at level 31. Those rows lie beyond `visited`, but still hold real colours.
    const int i = std::min(v * tables.step, kLevelCount - 1);
    for (int o = 0; o < 64; ++o) {
      // Offset 32 is K = 0 here and J = 0 for green below: red does not change with K nor green
      // with J, so one pair stands for the whole row.
      tables.red[o][v] = tables.display[tables.candidate[o][32]][i].r;
      tables.red_high[o][v] = tables.red[o][v] << 16;
      tables.green[v][o] = tables.display[tables.candidate[32][o]][i].g;
    }
    // Blue depends on 2 J + K alone: one pair of each offset shows it.
    for (int ob = 0; ob < 190; ++ob) {
      // The smallest J offset that keeps the K offset within 0..63: ob = 40 gives (0, 40), ob = 64
      // gives (1, 62) and ob = 189 gives (63, 63).
      const int oj = std::max(0, (ob - 62) / 2);
      tables.blue[v][ob] = tables.display[tables.candidate[oj][ob - 2 * oj]][i].b;
    }
    for (int ob = 190; ob < kBlueOffsets; ++ob) tables.blue[v][ob] = 0;
  }
}

void BuildBestMinimumRows(BestTables& tables, const BestSettings& settings, int t_begin,
                          int t_end) {
  int32_t shown[32];
  // Shown divides by 8 first, so 8 * code yields the shown value of each 5-bit code.
  for (int code = 0; code < 32; ++code) shown[code] = Shown(8 * code);
  for (int t = t_begin; t < t_end; ++t) {
    for (int x = 0; x < 96; ++x) {
      // x runs over y + o, at most 31 + 63 = 94; the clamp does for codes below 0 or above 31 what
      // the screen's colours do.
      const int32_t e = Square(t - shown[std::clamp(x - 32, 0, 31)]);
      tables.red_term[t][x] = (settings.weight[0] * e) << kLevelBits;
      tables.green_term[t][x] = (settings.weight[1] * e) << kLevelBits;
    }
    // The index runs from 0 (offset 0, y = 31) to 344 (offset 189, y = 0). At 0 the code is 63,
    // held at 31; at 344 it is -91 >> 2 = -23, held at 0.
    for (int i = 0; i < 352; ++i) {
      tables.blue_term[t][i] =
          (settings.weight[2] * Square(t - shown[std::clamp((253 - i) >> 2, 0, 31)])) << kLevelBits;
    }
    int32_t level = 0;
    for (int o = 0; o < 64; ++o) {
      LeastLevel(tables.red[o], 1, tables.visited, t, &level, &tables.min_term[t][o]);
      // These errors carry no weight, unlike the term rows above. An error of 9 at level 4 packs
      // to 9 * 32 + 4 = 292, so comparing packed values compares errors first and levels second.
      tables.min_packed[t][o] = (tables.min_term[t][o] << kLevelBits) | level;
    }
    for (int ob = 0; ob < kBlueOffsets; ++ob) {
      // The table is laid out by level, so the stride of a whole row walks down one blue offset.
      LeastLevel(&tables.blue[0][ob], kBlueOffsets, tables.visited, t, &level,
                 &tables.min_term_blue[t][ob]);
      tables.min_packed_blue[t][ob] = (tables.min_term_blue[t][ob] << kLevelBits) | level;
    }
    for (int tile = 0; tile < kTiles; ++tile) {
      const int32_t* red = tables.min_term[t] + 8 * static_cast<ptrdiff_t>(tile);
      tables.tile_red[0][t][tile] = *std::min_element(red, red + 8);
    }
    for (int m = 0; m < kTileBlue; ++m) {
      const int32_t* blue = tables.min_term_blue[t] + 8 * static_cast<ptrdiff_t>(m);
      // Tile m covers offsets 8 m .. 8 m + 21, which for m = 21 ends at 189. Higher m would run
      // past the row, so those cells are just filled with 0.
      tables.tile_blue[0][t][m] = m < 22 ? *std::min_element(blue, blue + 22) : 0;
    }
  }
}

void BuildBestTileSpans(BestTables& tables) {
  for (int s = 1; s < kTileSpans; ++s) {
    const int half = 1 << (s - 1);
    for (int t = 0; t < 256; ++t) {
      // Two ranges of half the length, `half` apart, make the longer one: for s = 3, t .. t + 3
      // and t + 4 .. t + 7. Targets end at 255, so near the top the second range starts there and
      // the union is cut short without losing a target.
      const int u = std::min(t + half, 255);
      for (int tile = 0; tile < kTiles; ++tile) {
        tables.tile_red[s][t][tile] =
            std::min(tables.tile_red[s - 1][t][tile], tables.tile_red[s - 1][u][tile]);
      }
      for (int m = 0; m < kTileBlue; ++m) {
        tables.tile_blue[s][t][m] =
            std::min(tables.tile_blue[s - 1][t][m], tables.tile_blue[s - 1][u][m]);
      }
    }
  }
}

void ScoreBestCandidate(const BestTables& tables, const BestBlock& block, int c,
                        const BestSettings& settings, BestScore& score) {
  const BestColour* row = tables.display[c];
  score.total = 0;
  int32_t carry[3] = {0, 0, 0};
  for (int p = 0; p < 4; ++p) {
    int32_t target[3];
    for (int ch = 0; ch < 3; ++ch) {
      // The carried error is in whole colour steps and gets the same scale as `incoming`: 16 at
      // strength 256 adds 16 * 7 * 256 = 28672, which is 7 after the shift by 12.
      target[ch] = DiffusedTarget(block.source[p][ch],
                                  block.incoming[p][ch] + carry[ch] * 7 * settings.dither);
    }
    int32_t best_i = 0;
    const int32_t best = LeastDotError(tables, c, target, settings, &best_i);
    score.level[p] = best_i;
    // Taken from the clamped target, so whatever DiffusedTarget cut off at 0 or 255 is not passed
    // on to later dots.
    score.error[p][0] = target[0] - row[best_i].r;
    score.error[p][1] = target[1] - row[best_i].g;
    score.error[p][2] = target[2] - row[best_i].b;
    score.total += best;
    for (int ch = 0; ch < 3; ++ch) carry[ch] = score.error[p][ch];
  }
}

}  // namespace orvan
