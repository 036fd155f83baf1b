/*
 * Drives the activity analysis on small synthetic pictures and compares its output with fixed
 * numbers. A pixel function fills the colour channels, ComputeActivity and then
 * BuildSmoothnessFlags run on the shared workspace, and the tests read back channel 3, the weights
 * and the flags. A workspace lives as long as its test, so a second analysis in the same test
 * starts from what the first one left there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "analysis/activity.h"

namespace orvan {
namespace {

struct Bgr {
  int b, g, r;
};

constexpr int kW = 64;
constexpr int kH = 64;

class Activity : public ::testing::Test {
 protected:
  // Quantised values are written straight into the plane: the analysis only
  // reads channels 0..2 of PixelPlane.
  void Analyse(const std::function<Bgr(int, int)>& pixel,
               ScreenMode screen = ScreenMode::kScreen12) {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Bgr c = pixel(y, x);
        ws->PixelPlane[y][x][0] = c.b;
        ws->PixelPlane[y][x][1] = c.g;
        ws->PixelPlane[y][x][2] = c.r;
      }
    }
    // The activity pass comes before the flag pass, and both get the same 64 by 64 size.
    ComputeActivity(*ws, {kW, kH});
    BuildSmoothnessFlags(*ws, {kW, kH}, {.screen = screen});
  }
  int ActivityAt(int y, int x) const { return ws->PixelPlane[y][x][3]; }
  // The flag array has a border of one row and one column, so pixel (0, 0) is found at [1][1]. A
  // flag of 0 means smooth and 1 means busy.
  int Flag(int y, int x) const { return ws->SmoothnessFlags[y + 1][x + 1]; }

  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
};

TEST_F(Activity, FlatPictureIsQuietAndSmoothInBothModes) {
  for (const ScreenMode screen : {ScreenMode::kScreen12, ScreenMode::kScreen10}) {
    Analyse([](int, int) { return Bgr{7, 7, 7}; }, screen);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        ASSERT_EQ(ActivityAt(y, x), 32);
        ASSERT_EQ(ws->WeightPlane[y][x], 287);
        ASSERT_EQ(Flag(y, x), 0);
      }
    }
  }
}

TEST_F(Activity, OneNeighbourOffByOneChangesNothing) {
  // The two pixels read are the left and the upper neighbour of the changed one. Both must keep
  // 32, the value of a flat picture.
  Analyse([](int y, int x) { return (y == 10 && x == 11) ? Bgr{0, 1, 0} : Bgr{0, 0, 0}; });
  EXPECT_EQ(ActivityAt(10, 10), 32);
  EXPECT_EQ(ActivityAt(9, 11), 32);
}

TEST_F(Activity, VerticalEdgeBetweenBlackAndGrey) {
  const struct {
    Bgr right;
    int activity;
    int s12_flag;
    // With S12 an activity of 128 is already busy; with S10 129 is still smooth and 192 is busy.
    int s10_flag;
  } cases[] = {
      {{4, 4, 4}, 129, 1, 0},  {{6, 6, 6}, 192, 1, 1},  // equality counts as busy
      {{8, 8, 8}, 254, 1, 1},  {{248, 248, 248}, 255, 1, 1},
      {{0, 0, 10}, 128, 1, 0},  // a step in red only
  };
  for (const auto& c : cases) {
    for (const ScreenMode screen : {ScreenMode::kScreen12, ScreenMode::kScreen10}) {
      Analyse([&](int, int x) { return x < 32 ? Bgr{0, 0, 0} : c.right; }, screen);
      // The first, an inner and the last row must agree, so clamping at the top and bottom may not
      // alter a vertical edge.
      for (int y : {0, 20, 63}) {
        EXPECT_EQ(ActivityAt(y, 31), c.activity) << "left of the edge, red " << c.right.r;
        EXPECT_EQ(ActivityAt(y, 32), c.activity) << "right of the edge, red " << c.right.r;
        EXPECT_EQ(ws->WeightPlane[y][31], 319 - c.activity);
        EXPECT_EQ(Flag(y, 31), screen == ScreenMode::kScreen10 ? c.s10_flag : c.s12_flag);
        // Columns 30 and 33 lie one pixel further from the edge and stay at 32: the analysis looks
        // one pixel to each side.
        EXPECT_EQ(ActivityAt(y, 30), 32);
        EXPECT_EQ(ActivityAt(y, 33), 32);
        EXPECT_EQ(Flag(y, 30), 0);
      }
    }
  }
}

TEST_F(Activity, SinglePixelInteriorAndCorner) {
  Analyse([](int y, int x) { return (y == 20 && x == 20) ? Bgr{4, 4, 4} : Bgr{0, 0, 0}; });
  EXPECT_EQ(ActivityAt(20, 20), 221);
  for (auto [dy, dx] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
    EXPECT_EQ(ActivityAt(20 + dy, 20 + dx), 93);
  for (auto [dy, dx] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}})
    EXPECT_EQ(ActivityAt(20 + dy, 20 + dx), 68);
  EXPECT_EQ(ActivityAt(20, 22), 32);

  Analyse([](int y, int x) { return (y == 0 && x == 0) ? Bgr{4, 4, 4} : Bgr{0, 0, 0}; });
  EXPECT_EQ(ActivityAt(0, 0), 169);
  EXPECT_EQ(ActivityAt(0, 1), 114);  // its clamped upper-left position is (0, 0) again
}

TEST_F(Activity, FlagsOutsideThePictureAreBusyEvenAfterALargerPicture) {
  // A larger smooth picture first leaves zeros where the next one ends.
  for (int y = 0; y < 212; ++y)
    for (int x = 0; x < 256; ++x)
      ws->PixelPlane[y][x][0] = ws->PixelPlane[y][x][1] = ws->PixelPlane[y][x][2] = 3;
  ComputeActivity(*ws, {256, 212});
  BuildSmoothnessFlags(*ws, {256, 212}, {});
  // This flag lies outside the 64 by 64 picture that follows, so the zero here proves there is
  // something to overwrite.
  ASSERT_EQ(ws->SmoothnessFlags[100][200], 0);

  Analyse([](int, int) { return Bgr{3, 3, 3}; });
  for (int x = 0; x < 512; ++x) EXPECT_EQ(ws->SmoothnessFlags[0][x], 1) << x;
  for (int y = 0; y < 256; ++y) EXPECT_EQ(ws->SmoothnessFlags[y][0], 1) << y;
  // Picture flags occupy rows and columns 1 to 64, so the outside begins at 65.
  for (int y = kH + 1; y < 256; ++y)
    for (int x = 0; x < 512; ++x) ASSERT_EQ(ws->SmoothnessFlags[y][x], 1) << y << "," << x;
  for (int y = 0; y < 256; ++y)
    for (int x = kW + 1; x < 512; ++x) ASSERT_EQ(ws->SmoothnessFlags[y][x], 1) << y << "," << x;
  EXPECT_EQ(Flag(0, 0), 0);
  EXPECT_EQ(Flag(kH - 1, kW - 1), 0);
}

}  // namespace
}  // namespace orvan
