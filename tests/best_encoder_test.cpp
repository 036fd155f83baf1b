// The best-quality encoder: its vector search against the plain one over
// every block, the same bytes for every thread count and instruction set,
// the least possible squared error without diffusion (checked by a search of
// its own through the screen decoder) and the diffusion itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/source_image.h"
#include "encoder/best/best_encoder.h"
#include "encoder/kernels/fast_kernels.h"
#include "preview/screen_decoder.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::Clamp255;
using testing::kSmallSet;
using testing::Rgb;

// Bands of 8 lines, each one kind of content: noise, smooth and saturated
// ramps, hard edges between saturated colours, black against white, flat
// colours near the clamps, and a soft gradient with a little noise.
std::vector<uint8_t> Picture(int w, int h, uint32_t seed) {
  // The fixed seed makes the picture repeatable, so that two encodings of it can be compared byte
  // for byte.
  std::mt19937 random(seed);
  // All dots are drawn before MakeBmp sees them, so the random sequence does not depend on the
  // order in which it asks for them.
  std::vector<std::vector<Rgb>> dots(static_cast<size_t>(h),
                                     std::vector<Rgb>(static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int n = static_cast<int>(random() % 256);
      Rgb c{};
      // The seed shifts which kind comes first: with seed 1, rows 0 to 7 take case 1. A height of
      // 56 covers all seven kinds, while 16 rows hold just two.
      switch ((y / 8 + static_cast<int>(seed)) % 7) {
        case 0:
          c = Rgb{Clamp255(n), static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
          break;
        case 1:
          c = Rgb{Clamp255(30 + 3 * x), Clamp255(200 - 5 * (y % 8)), Clamp255(90 + x)};
          break;
        case 2:
          c = Rgb{Clamp255(255 - 4 * x), Clamp255(4 * x), Clamp255(128 + 16 * (y % 8))};
          break;
        case 3:
          // Stripes three dots wide, shifted by the row number, put edges inside the blocks of
          // four: on row 0, dots 0 to 2 are blue and dot 3 is red.
          c = ((x / 3 + y) & 1) != 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
          break;
        case 4:
          // The colour changes every four dots, so here the edges fall on block borders and the
          // blocks themselves are flat.
          c = (x % 8) < 4 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
          break;
        case 5:
          c = (x / 16) % 2 != 0 ? Rgb{250, 3, 252} : Rgb{2, 254, 5};
          break;
        default:
          c = Rgb{Clamp255(100 + x + n % 9 - 4), Clamp255(120 + 2 * (y % 8) + n % 7 - 3),
                  Clamp255(60 + x / 2)};
          break;
      }
      dots[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
    }
  }
  return testing::MakeBmp(
      w, h, [&](int y, int x) { return dots[static_cast<size_t>(y)][static_cast<size_t>(x)]; });
}

struct Encoding {
  std::vector<uint8_t> screen;
  int64_t total = 0;
};

// Runs one encoding from scratch: a new workspace with its colour tables, then the best-quality
// encoder straight on the BMP bytes, without the conversion job around it. `plain` picks the
// reference search instead of the fast one. An instruction set of 0 is the default that the named
// sets are compared with.
Encoding Encode(const std::vector<uint8_t>& bmp, int w, int h, ScreenMode screen,
                const BestSettings& settings, int threads, bool plain,
                int64_t instruction_set = 0) {
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  EncoderSettings encoder;
  encoder.kind = plain ? EncoderKind::kReference : EncoderKind::kFast;
  encoder.threads = threads;
  encoder.instruction_set = instruction_set;
  encoder.quality = EncoderQuality::kBest;
  encoder.best = settings;
  Encoding e;
  // The filler makes a byte that the encoder neither writes nor clears stand out, since zero is
  // expected outside the picture.
  e.screen.assign(SCREEN_BUFFER_SIZE, 0xAA);
  e.total = EncodePictureBest(*ws, bmp.data(), PictureSize{w, h},
                              MakeConversionOptions(screen == ScreenMode::kScreen12, false, false),
                              encoder, ScreenBuffer(e.screen));
  return e;
}

BestSettings Settings(int32_t r, int32_t g, int32_t b, int32_t dither) {
  BestSettings s;
  s.weight[0] = r;
  s.weight[1] = g;
  s.weight[2] = b;
  s.dither = dither;
  return s;
}

// Equal totals do not prove equal screens, as two candidates may tie, so the bytes are compared
// too. A failed ASSERT leaves only this helper; the calling test goes on with its next case.
void ExpectSameScreen(const Encoding& want, const Encoding& got, const std::string& what) {
  ASSERT_EQ(want.total, got.total) << what;
  for (size_t i = 0; i < want.screen.size(); ++i) {
    ASSERT_EQ(want.screen[i], got.screen[i]) << what << " byte " << i;
  }
}

// The options of the table: screen mode, weights, strength.
struct RuleCase {
  ScreenMode screen;
  BestSettings settings;
};

std::vector<RuleCase> RuleCases() {
  std::vector<RuleCase> cases;
  for (const ScreenMode screen : kScreenModes) {
    for (int32_t dither : {0, 128, 256}) {
      cases.push_back({screen, Settings(1, 1, 1, dither)});
      // The small set keeps the uneven weights at one strength only, which leaves four cases for a
      // mode in place of six.
      if (!kSmallSet || dither == 128) cases.push_back({screen, Settings(3, 4, 2, dither)});
    }
  }
  cases.push_back({ScreenMode::kScreen12, Settings(16, 1, 7, 77)});
  return cases;
}

TEST(BestEncoder, VectorSearchKeepsThePlainSearchsCandidateInEveryBlock) {
  const int w = kSmallSet ? 32 : 64;
  const int h = kSmallSet ? 16 : 56;
  uint32_t seed = 1;
  for (const RuleCase& rc : RuleCases()) {
    // Each case gets its own seed, so the bands move on from case to case; this matters most at 16
    // lines, where one picture holds two kinds.
    const std::vector<uint8_t> bmp = Picture(w, h, seed++);
    const std::string what =
        "SCREEN " + std::to_string(ScreenNumber(rc.screen)) + " weights " +
        std::to_string(rc.settings.weight[0]) + std::to_string(rc.settings.weight[1]) +
        std::to_string(rc.settings.weight[2]) + " dither " + std::to_string(rc.settings.dither);
    const Encoding plain = Encode(bmp, w, h, rc.screen, rc.settings, 4, true);
    ExpectSameScreen(plain, Encode(bmp, w, h, rc.screen, rc.settings, 1, false), what);
  }
}

TEST(BestEncoder, SameBytesForEveryThreadCount) {
  const int w = kSmallSet ? 64 : 256;
  const int h = kSmallSet ? 24 : 212;
  const std::vector<uint8_t> bmp = Picture(w, h, 5);
  for (int32_t dither : {0, 128, 256}) {
    const BestSettings settings = Settings(1, 1, 1, dither);
    const Encoding one = Encode(bmp, w, h, ScreenMode::kScreen12, settings, 1, false);
    // Seven divides neither 212 nor 24 lines evenly, and 0 is a legal setting here although the
    // command line refuses it.
    for (int threads : {2, 7, 0}) {
      ExpectSameScreen(one, Encode(bmp, w, h, ScreenMode::kScreen12, settings, threads, false),
                       "threads " + std::to_string(threads) + " dither " + std::to_string(dither));
    }
  }
}

TEST(BestEncoder, SameBytesForEveryInstructionSet) {
  const int w = 64;
  const int h = kSmallSet ? 16 : 48;
  const std::vector<uint8_t> bmp = Picture(w, h, 6);
  for (const ScreenMode screen : kScreenModes) {
    for (int32_t dither : {0, 128}) {
      const BestSettings settings = Settings(3, 4, 2, dither);
      const Encoding best = Encode(bmp, w, h, screen, settings, 3, false);
      for (const int64_t instruction_set : FastInstructionSets()) {
        ExpectSameScreen(best, Encode(bmp, w, h, screen, settings, 3, false, instruction_set),
                         std::string(InstructionSetName(instruction_set)) + " SCREEN " +
                             std::to_string(ScreenNumber(screen)) + " dither " +
                             std::to_string(dither));
      }
    }
  }
}

// The least squared error of the block at (line, x0) that any chroma pair
// and any levels can show, found here through the screen decoder alone.
int64_t LeastBlockError(const std::vector<uint8_t>& bmp, int w, int h, int line, int x0,
                        ScreenMode screen) {
  const uint8_t* dot = bmp.data() + 54 + 3 * (static_cast<size_t>(w) * (h - 1 - line) + x0);
  int64_t least = -1;
  // Both chroma fields are signed six-bit numbers, which gives 64 * 64 = 4096 pairs to try for the
  // block.
  for (int j = -32; j < 32; ++j) {
    for (int k = -32; k < 32; ++k) {
      int64_t total = 0;
      // Once the pair is fixed, the level of one dot does not affect the others, so adding up each
      // dot's own least error gives the block's least without trying every combination of four
      // levels.
      for (int p = 0; p < 4; ++p) {
        int64_t best = -1;
        // In SCREEN 10 the lowest bit of Y is the attribute bit, so only the 16 even levels count.
        for (int y = 0; y < 32; y += screen == ScreenMode::kScreen10 ? 2 : 1) {
          const Rgb5 c = DecodeYjk(y, j, k);
          const uint8_t* at = dot + static_cast<ptrdiff_t>(3) * p;
          const int dr = at[2] - ExpandChannel(c.r);
          const int dg = at[1] - ExpandChannel(c.g);
          const int db = at[0] - ExpandChannel(c.b);
          const int64_t e = dr * dr + dg * dg + db * db;
          if (best < 0 || e < best) best = e;
        }
        total += best;
      }
      if (least < 0 || total < least) least = total;
    }
  }
  return least;
}

TEST(BestEncoder, WithoutDiffusionEveryBlockHasTheLeastSquaredError) {
  const int w = 16;
  const int h = kSmallSet ? 8 : 16;
  for (const ScreenMode screen : kScreenModes) {
    const std::vector<uint8_t> bmp = Picture(w, h, 11 + static_cast<uint32_t>(ModeIndex(screen)));
    // Equal weights and no diffusion make the encoder's measure the same plain squared error that
    // LeastBlockError adds up.
    const Encoding e = Encode(bmp, w, h, screen, Settings(1, 1, 1, 0), 2, false);
    RgbPicture shown;
    DecodeScreenLines(e.screen.data() + kHeaderSize, h, screen, &shown);
    int64_t picture = 0;
    for (int line = 0; line < h; ++line) {
      for (int x0 = 0; x0 < w; x0 += 4) {
        int64_t block = 0;
        const uint8_t* dot = bmp.data() + 54 + 3 * (static_cast<size_t>(w) * (h - 1 - line) + x0);
        // Decoded lines run top down and are kLineBytes dots wide whatever the picture's width,
        // with red first; the index 2 - ch below pairs that with the blue-first order of the file.
        const uint8_t* out = shown.rgb.data() + 3 * (static_cast<size_t>(kLineBytes) * line + x0);
        for (int i = 0; i < 4; ++i) {
          for (int ch = 0; ch < 3; ++ch) {
            const int d = dot[static_cast<ptrdiff_t>(3) * i + 2 - ch] -
                          out[static_cast<ptrdiff_t>(3) * i + ch];
            block += static_cast<int64_t>(d) * d;
          }
        }
        ASSERT_EQ(block, LeastBlockError(bmp, w, h, line, x0, screen))
            << "SCREEN " << ScreenNumber(screen) << " line " << line << " x " << x0;
        picture += block;
      }
    }
    // The total that the encoder reports must be the error that the decoded screen really shows.
    EXPECT_EQ(picture, e.total);
  }
}

// The mean colour shown over a flat area that no colour of the screen
// matches: the diffusion makes it the picture's own, where the nearest
// colour alone is off by a fraction of a step.
TEST(BestEncoder, DiffusionKeepsTheMeanColourOfAFlatArea) {
  const int w = 64;
  const int h = 32;
  const Rgb colour{100, 150, 77};
  const std::vector<uint8_t> bmp = testing::MakeFlatBmp(w, h, colour);
  // Gives the worst of the three channels' distances between the mean shown and the colour wanted,
  // on the 0 to 255 scale. Over 64 * 32 = 2048 dots, errors of opposite sign cancel out.
  auto mean_error = [&](int32_t dither) {
    const Encoding e =
        Encode(bmp, w, h, ScreenMode::kScreen12, Settings(1, 1, 1, dither), 3, false);
    RgbPicture shown;
    DecodeScreenLines(e.screen.data() + kHeaderSize, h, ScreenMode::kScreen12, &shown);
    double sum[3] = {0, 0, 0};
    for (int line = 0; line < h; ++line) {
      for (int x = 0; x < w; ++x) {
        for (int ch = 0; ch < 3; ++ch)
          sum[ch] += shown.rgb[3 * (static_cast<size_t>(kLineBytes) * line + x) + ch];
      }
    }
    const double want[3] = {static_cast<double>(colour.r), static_cast<double>(colour.g),
                            static_cast<double>(colour.b)};
    double worst = 0;
    for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, std::abs(sum[ch] / (w * h) - want[ch]));
    return worst;
  };
  const double plain = mean_error(0);
  const double diffused = mean_error(kDitherOne);
  // Guards the choice of colour: if the plain encoding already met the mean, the next check would
  // say nothing about diffusion.
  EXPECT_GT(plain, 1.0);
  EXPECT_LT(diffused, 0.5);
}

TEST(BestEncoder, PictureLinesOnlyAndTheHeaderLeftToTheJob) {
  const int w = 64;
  const int h = 64;
  const std::vector<uint8_t> bmp = testing::MakeFlatBmp(w, h, Rgb{255, 255, 255});
  const Encoding e = Encode(bmp, w, h, ScreenMode::kScreen10, Settings(1, 1, 1, 128), 0, false);
  for (size_t i = 0; i < e.screen.size(); ++i) {
    // For i below kHeaderSize the unsigned subtraction wraps round, and line and column mean
    // nothing. `picture` tests i first, so header bytes count as outside and must be zero as well.
    const size_t line = (i - kHeaderSize) / kLineBytes;
    const size_t column = (i - kHeaderSize) % kLineBytes;
    const bool picture =
        i >= kHeaderSize && line < static_cast<size_t>(h) && column < static_cast<size_t>(w);
    if (!picture) {
      ASSERT_EQ(e.screen[i], 0) << i;
    } else {
      // White in SCREEN 10: Y 15, and the attribute bit clear.
      ASSERT_EQ(e.screen[i] & 0xF8, 0xF0) << i;
    }
  }
}

}  // namespace
}  // namespace orvan
