/*
 * Checks the table of candidate colours the encoder chooses from: one row for each pair of colour
 * offsets j and k, one entry for each level. A helper builds the tables for a screen mode in a new
 * workspace, and the tests read them from there. Fixed numbers pin the order of the pairs and a
 * few rows; the last test then recomputes each entry from its pair and level, so a change to the
 * rounding or clamping shows up there.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

#include "analysis/source_image.h"
#include "encoder/standard/palette.h"

namespace orvan {
namespace {

std::unique_ptr<Workspace> PaletteFor(ScreenMode screen) {
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  BuildCandidatePalette(*ws, {.screen = screen});
  return ws;
}

void ExpectEntry(const PaletteEntry& e, int luma, int r, int g, int b, const char* what) {
  EXPECT_EQ(e.luma, luma) << what;
  EXPECT_EQ(e.r, r) << what;
  EXPECT_EQ(e.g, g) << what;
  EXPECT_EQ(e.b, b) << what;
}

TEST(CandidatePalette, CandidateOrderIsCoarseToFine) {
  auto ws = PaletteFor(ScreenMode::kScreen12);
  // The first 64 pairs step both offsets by 8, so 36 = 4 * 8 + 4 gives j = k = -32 + 4 * 8 = 0.
  // From 64 to 511 the cases keep j on that grid while k takes values between; from 512 j leaves
  // it too.
  const struct {
    int c, j, k;
  } cases[] = {{0, -32, -32}, {1, -32, -24},  {7, -32, 24},  {8, -24, -32},   {36, 0, 0},
               {63, 24, 24},  {64, -32, -31}, {511, 24, 31}, {512, -31, -32}, {4095, 31, 31}};
  for (const auto& c : cases) {
    EXPECT_EQ(ws->JKList[c.c].j, c.j) << c.c;
    EXPECT_EQ(ws->JKList[c.c].k, c.k) << c.c;
  }
  std::set<std::pair<int, int>> pairs;
  for (int c = 0; c < kCandidateCount; ++c) {
    const JKPair jk = ws->JKList[c];
    ASSERT_GE(jk.j, -32);
    ASSERT_LE(jk.j, 31);
    ASSERT_GE(jk.k, -32);
    ASSERT_LE(jk.k, 31);
    pairs.insert({jk.j, jk.k});
  }
  // The ranges above allow 64 * 64 = 4096 pairs, so this many distinct ones means that none is
  // missing.
  EXPECT_EQ(pairs.size(), 4096u);
}

TEST(CandidatePalette, NeutralAndExtremeRows) {
  auto s12 = PaletteFor(ScreenMode::kScreen12);
  ExpectEntry(s12->CandidatePalette[36][0], 0, 0, 0, 0, "36 level 0");
  ExpectEntry(s12->CandidatePalette[36][1], 800, 8, 8, 8, "36 level 1");
  // Blue is 5/4 of the level here: 2.5 rounds up to 3, hence 24 beside 16.
  ExpectEntry(s12->CandidatePalette[36][2], 1688, 16, 16, 24, "36 level 2");
  ExpectEntry(s12->CandidatePalette[36][31], 24800, 248, 248, 248, "36 level 31");

  const int blue0[] = {192, 200, 216, 224, 232, 240};
  const int luma0[] = {2112, 2200, 2376, 2464, 2552, 2640};
  for (int i = 0; i < 32; ++i) {
    const PaletteEntry& e = s12->CandidatePalette[0][i];
    EXPECT_EQ(e.r, 0);
    EXPECT_EQ(e.g, 0);
    EXPECT_EQ(e.b, i < 6 ? blue0[i] : 248) << i;
    EXPECT_EQ(e.luma, i < 6 ? luma0[i] : 2728) << i;
  }
  // With both offsets at 31, blue stays clamped at 0 up to level 18 and first reaches one step at
  // 19, where (5 * 19 - 93 + 2) / 4 = 1.
  for (int i = 0; i <= 18; ++i)
    ExpectEntry(s12->CandidatePalette[4095][i], 22072, 248, 248, 0, "4095 low");
  ExpectEntry(s12->CandidatePalette[4095][19], 22160, 248, 248, 8, "4095 level 19");
  ExpectEntry(s12->CandidatePalette[4095][31], 23480, 248, 248, 128, "4095 level 31");

  auto s10 = PaletteFor(ScreenMode::kScreen10);
  ExpectEntry(s10->CandidatePalette[36][0], 0, 0, 0, 0, "s10 36 level 0");
  ExpectEntry(s10->CandidatePalette[36][1], 0, 0, 0, 0, "s10 36 level 1");
  ExpectEntry(s10->CandidatePalette[36][2], 1688, 16, 16, 24, "s10 36 level 2");
  ExpectEntry(s10->CandidatePalette[36][3], 1688, 16, 16, 24, "s10 36 level 3");
  ExpectEntry(s10->CandidatePalette[36][30], 24088, 240, 240, 248, "s10 36 level 30");
  ExpectEntry(s10->CandidatePalette[36][31], 24088, 240, 240, 248, "s10 36 level 31");
}

TEST(CandidatePalette, EveryEntryDecodesYjkAndRowsNeverDarken) {
  // SCREEN 10 shows the even lumas only.
  for (const auto& [screen, y_mask] :
       {std::pair{ScreenMode::kScreen12, 31}, std::pair{ScreenMode::kScreen10, 30}}) {
    auto ws = PaletteFor(screen);
    for (int c = 0; c < kCandidateCount; ++c) {
      const JKPair jk = ws->JKList[c];
      for (int i = 0; i < kLevelCount; ++i) {
        const PaletteEntry& e = ws->CandidatePalette[c][i];
        // The mask 30 clears the lowest bit, so levels 30 and 31 share one colour.
        const int y = i & y_mask;
        // Blue to nearest with halves upward, written with floor division.
        const int num = 5 * y - 2 * jk.j - jk.k + 2;
        // Integer division truncates toward zero, so negative values need their own branch: -5
        // gives -2, not -1.
        const int b5 = num >= 0 ? num / 4 : -((-num + 3) / 4);
        ASSERT_EQ(e.r, 8 * std::clamp(y + jk.j, 0, 31));
        ASSERT_EQ(e.g, 8 * std::clamp(y + jk.k, 0, 31));
        ASSERT_EQ(e.b, 8 * std::clamp(b5, 0, 31));
        ASSERT_EQ(e.luma, 30 * e.r + 59 * e.g + 11 * e.b);
        if (i > 0) {
          const PaletteEntry& before = ws->CandidatePalette[c][i - 1];
          ASSERT_GE(e.luma, before.luma) << c << " " << i;
          // Levels may tie in luma through clamping or the mask, but then they must be the same
          // colour.
          if (e.luma == before.luma) {
            ASSERT_EQ(e.r, before.r);
            ASSERT_EQ(e.g, before.g);
            ASSERT_EQ(e.b, before.b);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvan
