/*
 * Checks the encoder's level search and block scoring against slower reference versions written
 * out here. NearestLevel looks at each visited level of a palette row and applies the tie rule,
 * where YLevelSearch may stop its scan early. ScoreByRules builds on it to total a block's error
 * over its four slots, passing the colour error from slot to slot, and its result is compared with
 * ScoreCandidate's. Random blocks come from generators with fixed seeds, so a failure repeats. The
 * remaining tests pin down ties, clamping and the early stop with hand-picked values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <random>

#include "analysis/source_image.h"
#include "encoder/standard/palette.h"
#include "encoder/standard/scoring.h"

namespace orvan {
namespace {

// The tests index rows up to 4095 of 32 levels each, so the workspace lives on the heap rather
// than on the stack.
std::unique_ptr<Workspace> PaletteFor(ScreenMode screen) {
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  BuildCandidatePalette(*ws, {.screen = screen});
  return ws;
}

// The level search by its outcome: among the visited levels, those nearest in
// luma; of several, the highest when the row's midpoint is at least t (the scan
// runs upward), the lowest otherwise.
int NearestLevel(const PaletteEntry* row, int t, ScreenMode screen) {
  // SCREEN 10 uses even levels only, so its row ends at 30, and the midpoint below is taken from
  // that entry and not from 31.
  const int step = screen == ScreenMode::kScreen10 ? 2 : 1;
  const int top = screen == ScreenMode::kScreen10 ? 30 : 31;
  const bool upward = (row[0].luma + row[top].luma) / 2 >= t;
  int best = -1;
  for (int i = 0; i <= top; i += step) {
    const int d = std::abs(row[i].luma - t);
    if (best < 0) {
      best = i;
      continue;
    }
    const int best_d = std::abs(row[best].luma - t);
    // On equal distance an upward scan moves on to the later level, while a downward one keeps the
    // earlier. With t midway between levels 0 and 1, upward gives 1.
    if (d < best_d || (d == best_d && upward)) best = i;
  }
  return best;
}

TEST(YLevelSearch, StatedCases) {
  auto s12 = PaletteFor(ScreenMode::kScreen12);
  auto s10 = PaletteFor(ScreenMode::kScreen10);
  // Lumas are 30 r + 59 g + 11 b on the palette's 0..248 scale: 24800 is full white (100 * 248),
  // 22072 is red and green full without blue (89 * 248), and 2728 is blue alone (11 * 248).
  const struct {
    const Workspace* ws;
    ScreenMode screen;
    int c, t, level;
  } cases[] = {
      {s12.get(), ScreenMode::kScreen12, 36, 0, 0},
      {s10.get(), ScreenMode::kScreen10, 36, 0, 0},
      {s12.get(), ScreenMode::kScreen12, 4095, 0,
       18},  // levels 0..18 tie at 22072; upward keeps the last
      {s12.get(), ScreenMode::kScreen12, 36, 24800, 31},
      {s10.get(), ScreenMode::kScreen10, 36, 24800, 30},
      {s12.get(), ScreenMode::kScreen12, 0, 24800, 6},  // downward through the plateau at 2728
      {s10.get(), ScreenMode::kScreen10, 0, 24800, 6},
      {s12.get(), ScreenMode::kScreen12, 36, 400, 1},     // midway, lower half: the brighter level
      {s12.get(), ScreenMode::kScreen12, 36, 24444, 30},  // midway, upper half: the darker level
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YLevelSearch(c.ws->CandidatePalette[c.c], c.t, c.screen), c.level)
        << "c=" << c.c << " t=" << c.t;
  }
}

TEST(YLevelSearch, TargetAtTheMidpointScansUpward) {
  // Two plateaus, 0 and 800: the midpoint is 400 and every level is 400 away.
  PaletteEntry row[32] = {};
  for (int i = 16; i < 32; ++i) row[i].luma = 800;
  EXPECT_EQ(YLevelSearch(row, 400, ScreenMode::kScreen12), 31) << "upward: no level is farther, "
                                                                  "the top is kept";
  // The midpoint 400 is now below t. The bright levels are 399 away and the dark ones 401, so the
  // lowest bright level, 16, wins.
  EXPECT_EQ(YLevelSearch(row, 401, ScreenMode::kScreen12), 16) << "downward: stops below the "
                                                                  "bright plateau";
  EXPECT_EQ(YLevelSearch(row, 400, ScreenMode::kScreen10), 30);
  // Here the dark levels are nearer, 399 against 401, and 14 is the highest even one among 0..15.
  EXPECT_EQ(YLevelSearch(row, 399, ScreenMode::kScreen10), 14) << "upward: the end of the dark "
                                                                  "plateau";
}

TEST(YLevelSearch, FindsTheNearestVisitedLevelWithItsTieRuleEverywhere) {
  for (const ScreenMode screen : kScreenModes) {
    auto ws = PaletteFor(screen);
    for (int c = 0; c < kCandidateCount; c += 7) {
      const PaletteEntry* row = ws->CandidatePalette[c];
      // Targets run past the palette's brightest luma, 24800, because a carried target can be
      // clamped as high as 255 per channel, which gives 100 * 255 = 25500.
      for (int t = 0; t <= 25500; t += 13) {
        const int level = YLevelSearch(row, t, screen);
        ASSERT_EQ(level, NearestLevel(row, t, screen))
            << "SCREEN " << ScreenNumber(screen) << " c=" << c << " t=" << t;
        if (screen == ScreenMode::kScreen10) {
          ASSERT_EQ(level % 2, 0);
        }
      }
    }
  }
}

// The levels are indexed by pixel, not by slot, to match candidate_levels.
struct Expected {
  int32_t total;
  int32_t levels[4];
};

// The whole block's error from the rules, with no early stop.
Expected ScoreByRules(const Workspace& ws, const Block& block, int c, ScreenMode screen) {
  Expected out{0, {}};
  const PaletteEntry* row = ws.CandidatePalette[c];
  // The carry starts at zero and block.carry is not read, so this reference suits only blocks
  // whose slot 0 takes no carry.
  int carry[3] = {0, 0, 0};
  for (int s = 0; s < 4; ++s) {
    const int p = block.slot_order[s];
    int r = block.target[p][0], g = block.target[p][1], b = block.target[p][2];
    int t = block.luma[p];
    // A mode 1 slot adds the error left by the slot just before it. Its luma must be recomputed
    // from the clamped colour, since block.luma describes the target without the carry.
    if (block.slot_mode[s] == 1) {
      r = std::clamp(r + carry[0], 0, 255);
      g = std::clamp(g + carry[1], 0, 255);
      b = std::clamp(b + carry[2], 0, 255);
      t = 30 * r + 59 * g + 11 * b;
    }
    const int level = NearestLevel(row, t, screen);
    const PaletteEntry& e = row[level];
    const int err =
        3 * (r - e.r) * (r - e.r) + 4 * (g - e.g) * (g - e.g) + 2 * (b - e.b) * (b - e.b);
    // A mode 2 slot adds nothing to the total, but its level and its error are still recorded for
    // the slot that follows.
    if (block.slot_mode[s] != 2) out.total += err * block.weight[p];
    out.levels[p] = level;
    carry[0] = r - e.r;
    carry[1] = g - e.g;
    carry[2] = b - e.b;
  }
  return out;
}

// A half without a pair keeps Block's default order and mode. Luma is derived from the random
// components, so the two agree as ScoreByRules expects.
Block RandomBlock(std::mt19937& rng, bool left_pair, bool right_pair, int parity) {
  Block block;
  std::uniform_int_distribution<int> component(0, 248), weight(64, 287);
  for (int p = 0; p < 4; ++p) {
    for (int ch = 0; ch < 3; ++ch) block.target[p][ch] = component(rng);
    block.luma[p] = 30 * block.target[p][0] + 59 * block.target[p][1] + 11 * block.target[p][2];
    block.weight[p] = weight(rng);
  }
  // The uncounted pixel must come directly before its partner, which takes its error. Parity 0
  // visits pixel 1 and then 0; parity 1 visits 0 and then 1.
  if (left_pair) {
    block.slot_order[0] = 1 - parity;
    block.slot_order[1] = parity;
    block.slot_mode[0] = 2;
    block.slot_mode[1] = 1;
  }
  if (right_pair) {
    block.slot_order[2] = 3 - parity;
    block.slot_order[3] = 2 + parity;
    block.slot_mode[2] = 2;
    block.slot_mode[3] = 1;
  }
  return block;
}

TEST(ScoreCandidate, FullTotalsAndLevelsFollowTheRulesForEveryLayout) {
  std::mt19937 rng(12345);
  for (const ScreenMode screen : kScreenModes) {
    auto ws = PaletteFor(screen);
    for (int layout = 0; layout < 8; ++layout) {
      for (int trial = 0; trial < 6; ++trial) {
        // Bits 0 and 1 of the layout pair the left and right halves, and bit 2 is the parity.
        // Layout 6 pairs only the right half, visiting pixel 2 and then 3.
        Block block = RandomBlock(rng, layout & 1, layout & 2, (layout >> 2) & 1);
        for (int c = 0; c < kCandidateCount; c += 5) {
          const Expected want = ScoreByRules(*ws, block, c, screen);
          const int32_t total = ScoreCandidate(*ws, block, c, kNoBest, screen);
          ASSERT_EQ(total, want.total) << "layout " << layout << " c " << c;
          for (int p = 0; p < 4; ++p) ASSERT_EQ(block.candidate_levels[p], want.levels[p]);
        }
      }
    }
  }
}

TEST(ScoreCandidate, CarryIsClampedAndTheLumaFollowsTheClampedTarget) {
  auto ws = PaletteFor(ScreenMode::kScreen12);
  Block block;
  block.target[0][0] = 240;
  block.target[0][1] = 16;
  block.target[0][2] = 100;
  block.luma[0] = 30 * 240 + 59 * 16 + 11 * 100;
  block.weight[0] = 100;
  block.slot_mode[0] = 1;
  // The carry takes red to 270, clamped to 255, and green to -24, clamped to 0. The luma is then
  // 30 * 255 + 11 * 100 = 8750, where the stored one is 9244.
  block.carry[0] = 30;
  block.carry[1] = -40;
  block.carry[2] = 0;
  block.weight[1] = block.weight[2] = block.weight[3] = 0;  // only slot 0 counts
  const int c = 1000;
  const PaletteEntry* row = ws->CandidatePalette[c];
  const int level = NearestLevel(row, 8750, ScreenMode::kScreen12);  // luma of (255, 0, 100)
  const PaletteEntry& e = row[level];
  const int err =
      3 * (255 - e.r) * (255 - e.r) + 4 * (0 - e.g) * (0 - e.g) + 2 * (100 - e.b) * (100 - e.b);
  EXPECT_EQ(ScoreCandidate(*ws, block, c, kNoBest, ScreenMode::kScreen12), err * 100);
  EXPECT_EQ(block.candidate_levels[0], level);
}

TEST(ScoreCandidate, StopsAtTheFirstSlotThatExceedsBestButNotOnEquality) {
  auto ws = PaletteFor(ScreenMode::kScreen12);
  std::mt19937 rng(7);
  Block block = RandomBlock(rng, false, false, 0);
  const int c = 2222;
  const Expected full = ScoreByRules(*ws, block, c, ScreenMode::kScreen12);
  ASSERT_GT(full.total, 0);

  // Equal to best after the last slot: scored in full.
  Block equal = block;
  EXPECT_EQ(ScoreCandidate(*ws, equal, c, full.total, ScreenMode::kScreen12), full.total);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(equal.candidate_levels[p], full.levels[p]);

  // A bound below slot 0's own error: nothing after slot 0 is scored, and the
  // carry keeps what it held.
  Block stopped = block;
  // 99 is no valid level, so an entry that still holds it was never written.
  for (int p = 0; p < 4; ++p) stopped.candidate_levels[p] = 99;
  stopped.carry[0] = stopped.carry[1] = stopped.carry[2] = 77;
  Block first_only = block;
  // Without pairs slot and pixel numbers coincide, so zero weights for pixels 1 to 3 leave slot
  // 0's error alone in the total.
  first_only.weight[1] = first_only.weight[2] = first_only.weight[3] = 0;
  const int32_t slot0 = ScoreByRules(*ws, first_only, c, ScreenMode::kScreen12).total;
  ASSERT_GT(slot0, 0);
  // The bound is one less than slot 0's error, so the call stops there and returns the partial
  // total, which already exceeds best.
  EXPECT_EQ(ScoreCandidate(*ws, stopped, c, slot0 - 1, ScreenMode::kScreen12), slot0);
  EXPECT_EQ(stopped.candidate_levels[0], full.levels[0]);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(stopped.candidate_levels[p], 99);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(stopped.carry[ch], 77);
}

TEST(ScoreCandidate, UncountedSlotNeverStopsAndStillSetsItsLevelAndCarry) {
  auto ws = PaletteFor(ScreenMode::kScreen12);
  std::mt19937 rng(99);
  Block block =
      RandomBlock(rng, true, false, 0);  // slot 0 = pixel 1 uncounted, slot 1 = pixel 0 carried
  const int c = 300;
  const Expected full = ScoreByRules(*ws, block, c, ScreenMode::kScreen12);
  // With best 0 a counted slot 0 would stop at once; the uncounted one goes on
  // to slot 1, which carries its error.
  Block probe = block;
  for (int p = 0; p < 4; ++p) probe.candidate_levels[p] = 99;
  const int32_t total = ScoreCandidate(*ws, probe, c, 0, ScreenMode::kScreen12);
  EXPECT_EQ(probe.candidate_levels[1], full.levels[1]);
  EXPECT_EQ(probe.candidate_levels[0], full.levels[0]);
  Block slot1_only = block;
  // Pixel 1 is uncounted whatever its weight, so clearing pixels 2 and 3 leaves only the error of
  // pixel 0, scored with pixel 1's carry.
  slot1_only.weight[2] = slot1_only.weight[3] = 0;
  EXPECT_EQ(total, ScoreByRules(*ws, slot1_only, c, ScreenMode::kScreen12).total);
}

}  // namespace
}  // namespace orvan
