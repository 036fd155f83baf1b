/*
 * Checks the lookup tables that BuildColourTables puts in a Workspace: colour reduction, weighted
 * luma and weighted squared differences. The fixture builds them anew for each test, and the
 * expected numbers are written out or recomputed in integers.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "analysis/source_image.h"

namespace orvan {
namespace {

class ColourTables : public ::testing::Test {
 protected:
  void SetUp() override { BuildColourTables(*ws); }
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
};

TEST_F(ColourTables, QuantTableMatchesTheStatedValues) {
  const struct {
    int v;
    int q;
  } cases[] = {{0, 0},     {1, 1},     {16, 16},   {31, 30},   {32, 31},   {64, 62},   {100, 97},
               {127, 124}, {128, 124}, {129, 125}, {192, 187}, {200, 195}, {254, 247}, {255, 248}};
  for (const auto& c : cases) EXPECT_EQ(ws->QuantTable[c.v], c.q) << "v=" << c.v;
}

TEST_F(ColourTables, QuantTableEqualsItsIntegerFormAndReachesEveryValue) {
  std::map<int, int> reached;
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(ws->QuantTable[v], (496 * v + 255) / 510) << "v=" << v;
    ++reached[ws->QuantTable[v]];
  }
  // The 256 inputs land on 0 to 248, which is 249 values, so 7 of them are reached twice; 18, for
  // one, comes from both 18 and 19.
  EXPECT_EQ(reached.size(), 249u);
  std::map<int, int> doubles;
  for (const auto& [q, n] : reached)
    if (n == 2) doubles[q] = n;
  EXPECT_EQ(doubles, (std::map<int, int>{
                         {18, 2}, {53, 2}, {89, 2}, {124, 2}, {159, 2}, {195, 2}, {230, 2}}));
}

TEST_F(ColourTables, LumaAndSquareTablesUseRedGreenBlueRows) {
  EXPECT_EQ(ws->LumaTable[kRed][248] + ws->LumaTable[kGreen][248] + ws->LumaTable[kBlue][248],
            24800);
  EXPECT_EQ(ws->LumaTable[kRed][255] + ws->LumaTable[kGreen][255] + ws->LumaTable[kBlue][255],
            25500);
  EXPECT_EQ(ws->LumaTable[kRed][1], 30);
  EXPECT_EQ(ws->LumaTable[kGreen][1], 59);
  EXPECT_EQ(ws->LumaTable[kBlue][1], 11);
  // The index is the difference d plus 256, so that negative ones fit. The squares are weighted 3
  // for red, 4 for green and 2 for blue: 4 x 256 x 256 = 262144.
  EXPECT_EQ(ws->SquareTable[kGreen][0], 262144);  // d = -256
  EXPECT_EQ(ws->SquareTable[kRed][256 + 10], 300);
  EXPECT_EQ(ws->SquareTable[kBlue][256 - 10], 200);
  EXPECT_EQ(ws->SquareTable[kRed][256], 0);
  EXPECT_EQ(ws->SquareTable[kBlue][511], 2 * 255 * 255);
}

}  // namespace
}  // namespace orvan
