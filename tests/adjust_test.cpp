/*
 * Runs AdjustPicture over small made-up RGB pictures and judges the result by properties such as a
 * higher mean, a kept order or clipped ends, rather than by stored reference images. Builders make
 * the source pictures, Adjusted changes a copy, and tables pair a set of adjustments with a
 * predicate on the outcome. Each case starts from an unchanged source, so the cases do not depend
 * on their order.
 */
#include "analysis/adjust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace orvan {
namespace {

// Pixels are packed as three bytes each, row after row with no padding, so rgb holds 3 * w * h
// bytes.
struct Picture {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<uint8_t> rgb;
  // For a picture 16 wide, the first byte of dot (8, 3) is at 3 * (3 * 16 + 8) = 168. Coordinates
  // are not checked, so callers must stay inside the picture.
  uint8_t At(int32_t x, int32_t y, int channel) const {
    return rgb[3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) +
               static_cast<size_t>(channel)];
  }
};

// The vector's bytes start at zero, so a new picture is black.
Picture Blank(int32_t w, int32_t h) {
  return {w, h, std::vector<uint8_t>(3 * static_cast<size_t>(w) * static_cast<size_t>(h))};
}

Picture Random(int32_t w, int32_t h, unsigned seed) {
  Picture p = Blank(w, h);
  // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every run and a
  // failure can be repeated.
  std::mt19937 random(seed);
  for (uint8_t& v : p.rgb) v = static_cast<uint8_t>(random() & 0xFF);
  return p;
}

// The left half one grey, the right half another.
Picture Edge(uint8_t left, uint8_t right) {
  Picture p = Blank(16, 8);
  // i / 3 is the dot and its remainder by 16 the column: byte 24 belongs to dot 8, the first of
  // the right half.
  for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = (i / 3) % 16 < 8 ? left : right;
  return p;
}

Picture Flat(uint8_t r, uint8_t g, uint8_t b) {
  Picture p = Blank(8, 8);
  for (size_t i = 0; i < p.rgb.size(); i += 3) {
    p.rgb[i] = r;
    p.rgb[i + 1] = g;
    p.rgb[i + 2] = b;
  }
  return p;
}

// Greys from black to white along the lines.
Picture GreyRamp() {
  Picture p = Blank(256, 2);
  // The remainder restarts the ramp on the second line, so in both lines the column number is also
  // the grey value. The tests below rely on that when they read column 128 as grey 128.
  for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = static_cast<uint8_t>((i / 3) % 256);
  return p;
}

// The picture is taken by value because AdjustPicture writes in place; the caller's picture stays
// as the reference to compare with.
Picture Adjusted(Picture p, const Adjustments& a) {
  AdjustPicture(p.rgb.data(), p.w, p.h, a);
  return p;
}

double Mean(const Picture& p) {
  double sum = 0;
  for (const uint8_t v : p.rgb) sum += v;
  return sum / static_cast<double>(p.rgb.size());
}

bool AllGrey(const Picture& p) {
  for (size_t i = 0; i < p.rgb.size(); i += 3) {
    if (p.rgb[i] != p.rgb[i + 1] || p.rgb[i] != p.rgb[i + 2]) return false;
  }
  return true;
}

bool AllEqual(const Picture& p, uint8_t value) {
  for (const uint8_t v : p.rgb) {
    if (v != value) return false;
  }
  return true;
}

int Difference(const Picture& p, int32_t x0, int32_t x1) {
  return std::abs(int{p.At(x1, 4, 0)} - int{p.At(x0, 4, 0)});
}

// Each value's order is kept along the ramp: no step wraps around or turns back.
bool Ordered(const Picture& p) {
  // Only channel 1 of the first line is compared. Equal neighbours pass, as clipping makes runs of
  // the same value at the ends.
  for (int32_t x = 1; x < p.w; ++x) {
    if (p.At(x, 0, 1) < p.At(x - 1, 0, 1)) return false;
  }
  return true;
}

TEST(Adjust, NeutralSetChangesNoByte) {
  const Picture before = Random(67, 41, 7);
  Adjustments neutral;
  EXPECT_TRUE(IsNeutral(neutral));
  EXPECT_EQ(Adjusted(before, neutral).rgb, before.rgb);
  // NaN stands for the default, so it changes nothing either.
  neutral.gamma = std::nan("");
  EXPECT_EQ(Adjusted(before, neutral).rgb, before.rgb);
}

TEST(Adjust, EachValueMovesThePictureItsWay) {
  const Picture random = Random(64, 48, 11);
  const Picture edge = Edge(64, 192);
  const Picture ramp = GreyRamp();
  struct Case {
    std::string what;
    Adjustments adjustments;
    Picture source;
    std::function<bool(const Picture& before, const Picture& after)> holds;
  };
  // Values not named in a case keep their defaults, so each case moves one adjustment alone.
  const Case cases[] = {
      {"saturation 0 gives R = G = B",
       {.saturation = 0},
       random,
       [](const Picture&, const Picture& after) { return AllGrey(after); }},
      {"saturation 2 leaves greys as they are",
       {.saturation = 2},
       ramp,
       [](const Picture& before, const Picture& after) { return after.rgb == before.rgb; }},
      {"brightness up raises the mean",
       {.brightness = 0.2},
       random,
       [](const Picture& before, const Picture& after) { return Mean(after) > Mean(before) + 40; }},
      {"brightness down lowers the mean",
       {.brightness = -0.2},
       random,
       [](const Picture& before, const Picture& after) { return Mean(after) < Mean(before) - 40; }},
      {"contrast 0 gives a flat picture",
       {.contrast = 0},
       random,
       [](const Picture&, const Picture& after) { return AllEqual(after, 128); }},
      {"contrast up widens the edge",
       {.contrast = 1.5},
       edge,
       [](const Picture& before, const Picture& after) {
         // Columns 0 and 15 are the far ends of the two halves, where the difference before is 192
         // - 64 = 128.
         return Difference(after, 0, 15) > Difference(before, 0, 15);
       }},
      {"gamma above 1 brightens the mid-tones, black and white stay",
       {.gamma = 2},
       ramp,
       [](const Picture& before, const Picture& after) {
         // Grey 128 has to reach at least 169, while both ends of the ramp stay exactly where they
         // were.
         return after.At(128, 0, 0) > before.At(128, 0, 0) + 40 && after.At(0, 0, 0) == 0 &&
                after.At(255, 0, 0) == 255;
       }},
      {"gamma below 1 darkens the mid-tones",
       {.gamma = 0.5},
       ramp,
       [](const Picture& before, const Picture& after) {
         // Grey 128 has to fall to 87 or lower.
         return after.At(128, 0, 0) < before.At(128, 0, 0) - 40;
       }},
      {"sharpen raises the difference across an edge",
       {.sharpen = 1},
       edge,
       [](const Picture& before, const Picture& after) {
         // Columns 7 and 8 are the dots that meet at the edge. Their difference starts at 128 and
         // must come out above 148.
         return Difference(after, 7, 8) > Difference(before, 7, 8) + 20;
       }},
      {"sharpen leaves a flat part flat",
       {.sharpen = 2},
       edge,
       [](const Picture& before, const Picture& after) {
         return after.At(0, 0, 0) == before.At(0, 0, 0) &&
                after.At(15, 7, 2) == before.At(15, 7, 2);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.holds(c.source, Adjusted(c.source, c.adjustments))) << c.what;
  }
}

// At the ends of the ranges, and past them, nothing wraps around 0 or 255.
TEST(Adjust, RangeEndsStayWithinTheBytes) {
  const Picture ramp = GreyRamp();
  // Black against white is the largest step a byte can hold, so any overshoot has to be clipped.
  const Picture hard = Edge(0, 255);
  struct Case {
    std::string what;
    Adjustments adjustments;
    Picture source;
    std::function<bool(const Picture& after)> holds;
  };
  const Case cases[] = {
      {"brightness 1", {.brightness = 1}, ramp, [](const Picture& p) { return AllEqual(p, 255); }},
      {"brightness past 1",
       {.brightness = 7},
       ramp,
       [](const Picture& p) { return AllEqual(p, 255); }},
      {"brightness -1", {.brightness = -1}, ramp, [](const Picture& p) { return AllEqual(p, 0); }},
      {"contrast 2",
       {.contrast = 2},
       ramp,
       [](const Picture& p) { return Ordered(p) && p.At(0, 0, 0) == 0 && p.At(255, 0, 0) == 255; }},
      {"contrast past 2",
       {.contrast = 9},
       ramp,
       [](const Picture& p) {
         // Shows that contrast 9 acts as 2. Doubling the distance from the middle takes 100 to 128
         // - 2 * 28 = 72, or 72.5 around a middle of 127.5, whereas a factor of 9 would drive it
         // to 0. At a factor of 2, 63 and 192 fall just past the ends and are clipped to 0 and
         // 255.
         return Ordered(p) && p.At(63, 0, 0) == 0 && p.At(100, 0, 0) >= 72 &&
                p.At(100, 0, 0) <= 73 && p.At(192, 0, 0) == 255;
       }},
      {"gamma 0.2",
       {.gamma = 0.2},
       ramp,
       [](const Picture& p) { return Ordered(p) && p.At(0, 0, 0) == 0 && p.At(255, 0, 0) == 255; }},
      {"gamma 5",
       {.gamma = 5},
       ramp,
       [](const Picture& p) { return Ordered(p) && p.At(0, 0, 0) == 0 && p.At(255, 0, 0) == 255; }},
      {"sharpen 2 on black against white",
       {.sharpen = 2},
       hard,
       [](const Picture& p) { return p.At(7, 3, 0) == 0 && p.At(8, 3, 0) == 255; }},
      {"saturation 2 on a strong red",
       {.saturation = 2},
       Flat(200, 30, 30),
       [](const Picture& p) {
         // Red is already far above the other two channels; doubling the saturation pushes it past
         // 255 and the others below 0, so all three must clip.
         return p.At(3, 3, 0) == 255 && p.At(3, 3, 1) == 0 && p.At(3, 3, 2) == 0;
       }},
      {"all at once",
       {.brightness = 1, .contrast = 2, .saturation = 2, .gamma = 5, .sharpen = 2},
       hard,
       [](const Picture& p) { return p.At(0, 0, 0) < p.At(15, 0, 0) && p.At(15, 0, 0) == 255; }},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.holds(Adjusted(c.source, c.adjustments))) << c.what;
  }
}

// A colour whose saturation is doubled keeps its leading channel on top
// (clipped ones may join it): a wrapped channel would jump to the other end.
TEST(Adjust, DoubledSaturationKeepsEachColoursLead) {
  const Picture before = Random(32, 32, 3);
  const Picture after = Adjusted(before, {.saturation = 2});
  for (size_t i = 0; i < before.rgb.size(); i += 3) {
    const uint8_t* was = &before.rgb[i];
    const uint8_t* is = &after.rgb[i];
    // Picks the index of the largest channel, the lower index winning a tie: (10, 40, 40) gives 1.
    const int lead = was[0] >= was[1] && was[0] >= was[2] ? 0 : was[1] >= was[2] ? 1 : 2;
    // Comparing values instead of indices lets a second channel that also clipped to 255 pass.
    ASSERT_EQ(is[lead], std::max({is[0], is[1], is[2]})) << "dot " << i / 3;
  }
}

}  // namespace
}  // namespace orvan
