// The fast encoder against the reference encoder: the same bytes for every
// picture and option, the same level for every candidate and target luma,
// and the same bytes whatever the number of threads or instruction set.
#include <gtest/gtest.h>
#include <hwy/detect_targets.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/source_image.h"
#include "conversion/job.h"
#include "conversion/stages.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/palette.h"
#include "encoder/standard/scoring.h"
#include "job_runner.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::Clamp255;
using testing::ConvertFileText;
using testing::kSmallSet;
using testing::Request;
using testing::Rgb;

uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

uint8_t Byte(uint32_t seed, int y, int x, int ch) {
  return static_cast<uint8_t>(
      Hash(seed * 0x9e3779b9U + static_cast<uint32_t>(y * 1031 + x * 7 + ch)));
}

// A picture in tiles of 32 x 32 pixels, each tile one kind of content, so
// that one picture exercises every path of the search.
Rgb Mosaic(uint32_t seed, int y, int x) {
  const int tile =
      static_cast<int>((Hash(seed + static_cast<uint32_t>((y / 32) * 16 + x / 32)) >> 4) % 8);
  const int u = x % 32;
  const int v = y % 32;
  switch (tile) {
    case 0:  // noise
      return Rgb{Byte(seed, y, x, 0), Byte(seed, y, x, 1), Byte(seed, y, x, 2)};
    case 1:  // smooth gradient: every pair smooth, halftone pairs everywhere
      return Rgb{Clamp255(40 + 4 * u + static_cast<int>(seed % 5)), Clamp255(200 - 3 * v),
                 Clamp255(90 + u + v)};
    case 2: {  // flat area of one colour
      const uint32_t h = Hash(seed * 31U + static_cast<uint32_t>((y / 32) * 16 + x / 32));
      return Rgb{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                 static_cast<uint8_t>(h >> 16)};
    }
    case 3:  // hard edges between saturated colours
      return ((u / 5 + v / 7) & 1) != 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    case 4: {  // saturated colours near the clamps, slowly varying
      static constexpr Rgb kSaturated[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                           {255, 255, 0}, {0, 255, 255}, {255, 0, 255},
                                           {250, 5, 3},   {2, 251, 254}};
      const Rgb c = kSaturated[(u / 8 + 4 * (v / 16)) % 8];
      const int wobble = (u + v) % 3;
      return Rgb{Clamp255(c.r + (c.r > 128 ? -wobble : wobble)),
                 Clamp255(c.g + (c.g > 128 ? -wobble : wobble)),
                 Clamp255(c.b + (c.b > 128 ? -wobble : wobble))};
    }
    case 5:  // black and white, halves
      return u < 16 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    case 6:  // a smooth saturated ramp through the hues
      return Rgb{Clamp255(255 - 8 * u), Clamp255(8 * v), Clamp255(8 * u)};
    default:  // a soft gradient with a little noise, like a photograph
      return Rgb{Clamp255(100 + 2 * u + Byte(seed, y, x, 0) % 9 - 4),
                 Clamp255(120 + v + Byte(seed, y, x, 1) % 9 - 4),
                 Clamp255(60 + u + 2 * v + Byte(seed, y, x, 2) % 9 - 4)};
  }
}

struct PictureCase {
  int w;
  int h;
  uint32_t seed;
};

// Small pictures for every option combination; in an optimised build the
// combinations without the header (whose picture bytes are the same as with
// it) also get one picture of the largest size, the others a tall narrow and
// a wide low one. The reference takes seconds for the largest size.
std::vector<PictureCase> PictureSet(int combination) {
  const uint32_t seed = static_cast<uint32_t>(combination);
  std::vector<PictureCase> set = {{64, 64, 1u + seed}, {104, 72, 11u + seed}};
  if (!kSmallSet) {
    if ((combination & 4) == 0) {
      set.push_back({256, 212, 21u + seed});
    } else {
      set.push_back({64, 212, 31u + seed});
      set.push_back({252, 64, 41u + seed});
    }
  }
  return set;
}

std::vector<uint8_t> Convert(const std::string& bmp_path, const ConversionOptions& options,
                             const EncoderSettings& encoder) {
  auto ws = std::make_unique<Workspace>();
  ConversionReport report;
  const std::string text = ConvertFileText(*ws, bmp_path, Request(options, encoder), &report);
  EXPECT_EQ(text, kMsgFinished);
  return testing::ReadFile(report.output_path);
}

class FastIdentity : public ::testing::TestWithParam<int> {};

TEST_P(FastIdentity, SameFileAsTheReference) {
  const int combination = GetParam();
  const ConversionOptions options =
      MakeConversionOptions((combination & 1) == 0, (combination & 2) != 0, (combination & 4) != 0);
  testing::TempDir dir;
  for (const PictureCase& pc : PictureSet(combination)) {
    std::string name = std::to_string(pc.w);
    name += 'x';
    name += std::to_string(pc.h);
    name += ".bmp";
    const std::string path = dir.File(name);
    testing::WriteFile(
        path, testing::MakeBmp(pc.w, pc.h, [&](int y, int x) { return Mosaic(pc.seed, y, x); }));
    const std::vector<uint8_t> reference = Convert(path, options, {EncoderKind::kReference, 1});
    const std::vector<uint8_t> fast = Convert(path, options, {EncoderKind::kFast, 3});
    ASSERT_EQ(reference.size(), fast.size()) << pc.w << "x" << pc.h;
    for (size_t i = 0; i < reference.size(); ++i) {
      ASSERT_EQ(reference[i], fast[i])
          << pc.w << "x" << pc.h << " seed " << pc.seed << " byte " << i;
    }
  }
}

std::string CombinationName(const ::testing::TestParamInfo<int>& info) {
  const int c = info.param;
  std::string name = (c & 1) == 0 ? "S12" : "S10";
  name += (c & 2) != 0 ? "Halftone" : "Plain";
  name += (c & 4) != 0 ? "Bsave" : "Bare";
  return name;
}

INSTANTIATE_TEST_SUITE_P(AllOptions, FastIdentity, ::testing::Range(0, 8), CombinationName);

ConversionOptions Options(ScreenMode screen, int halftone) {
  return MakeConversionOptions(screen == ScreenMode::kScreen12, halftone != 0, true);
}

// The analysed state of one picture in a workspace, ready for either encoder.
std::vector<uint8_t> Analyse(Workspace& ws, int w, int h, uint32_t seed, ScreenMode screen) {
  std::vector<uint8_t> bmp =
      testing::MakeBmp(w, h, [&](int y, int x) { return Mosaic(seed, y, x); });
  AnalysePicture(ws, bmp.data(), {w, h}, Options(screen, 1));
  return bmp;
}

EncoderSettings Fast(int threads, int64_t instruction_set = 0) {
  return {EncoderKind::kFast, threads, instruction_set};
}

TEST(FastEncoder, SameBytesForEveryThreadCount) {
  auto ws = std::make_unique<Workspace>();
  const int w = 256;
  const int h = kSmallSet ? 40 : 212;
  // The picture is only ever read through its height, so a short analysis of
  // a tall picture is not needed: encode the first h rows of a full one.
  const std::vector<uint8_t> bmp = Analyse(*ws, w, h < 64 ? 64 : h, 7, ScreenMode::kScreen12);
  std::vector<uint8_t> one(SCREEN_BUFFER_SIZE);
  const int64_t error_one = EncodePictureFast(
      *ws, bmp.data(), {w, h}, Options(ScreenMode::kScreen12, 1), Fast(1), ScreenBuffer(one));
  for (const int threads : {2, 5, 16, 0}) {
    std::vector<uint8_t> many(SCREEN_BUFFER_SIZE, 0xAA);
    EXPECT_EQ(EncodePictureFast(*ws, bmp.data(), {w, h}, Options(ScreenMode::kScreen12, 1),
                                Fast(threads), ScreenBuffer(many)),
              error_one)
        << threads;
    EXPECT_EQ(many, one) << threads << " threads";
  }
}

// Many short runs on many threads: every phase ends and wakes the threads
// waiting for it. A missed wake-up leaves them asleep for good, which the
// watchdog turns into a failure instead of a hung suite.
TEST(FastEncoder, EveryRunOnManyThreadsEnds) {
  auto ws = std::make_unique<Workspace>();
  const std::vector<uint8_t> original =
      testing::MakeBmp(64, 64, [](int y, int x) { return Mosaic(5, y, x); });
  const int runs = kSmallSet ? 20 : 100;
  std::promise<int> finished;
  std::future<int> result = finished.get_future();
  std::thread runner([&]() {
    int same = 0;
    std::vector<uint8_t> first;
    for (int run = 0; run < runs; ++run) {
      std::vector<uint8_t> source = original;
      std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
      ConvertPicture(*ws, source.data(), {64, 64}, Options(ScreenMode::kScreen12, 1), Fast(16),
                     ScreenBuffer(screen));
      if (run == 0) first = screen;
      same += screen == first ? 1 : 0;
    }
    finished.set_value(same);
  });
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the threads of a run never all woke up";
    std::fflush(stdout);
    std::_Exit(1);  // they cannot be joined
  }
  runner.join();
  EXPECT_EQ(result.get(), runs);
}

// The stages shared out among threads leave the same workspace, source bytes,
// screen and sum as the stages one after the other, whatever the number of
// threads, also in a workspace that a larger noisy picture used before. The
// widths include one whose row ends in a short run of blocks (68: 17 blocks).
TEST(FastEncoder, SharedStagesEqualTheStagesInTurn) {
  struct Case {
    int w;
    int h;
    ScreenMode screen;
    int halftone;
  };
  const Case cases[] = {{256, kSmallSet ? 64 : 212, ScreenMode::kScreen12, 1},
                        {68, 64, ScreenMode::kScreen10, 1},
                        {252, 100, ScreenMode::kScreen12, 0},
                        {64, 72, ScreenMode::kScreen10, 0}};
  auto serial = std::make_unique<Workspace>();
  auto shared = std::make_unique<Workspace>();
  for (const Case& c : cases) {
    const std::vector<uint8_t> original =
        testing::MakeBmp(c.w, c.h, [&](int y, int x) { return Mosaic(9 + c.w, y, x); });
    std::vector<uint8_t> bmp = original;
    const PictureSize size{c.w, c.h};
    const ConversionOptions options = Options(c.screen, c.halftone);
    AnalysePicture(*serial, bmp.data(), size, options);
    std::vector<uint8_t> expected(SCREEN_BUFFER_SIZE);
    const int64_t error =
        EncodePictureFast(*serial, bmp.data(), size, options, Fast(0), ScreenBuffer(expected));

    for (const int threads : {1, 3, 16}) {
      const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " SCREEN " +
                               std::to_string(ScreenNumber(c.screen)) + ", " +
                               std::to_string(threads) + " threads";
      // A larger picture of noise first leaves its planes behind.
      std::vector<uint8_t> noise = testing::MakeBmp(256, 212, [](int y, int x) {
        return Rgb{Byte(3, y, x, 0), Byte(3, y, x, 1), Byte(3, y, x, 2)};
      });
      std::vector<uint8_t> scratch(SCREEN_BUFFER_SIZE);
      ConvertPicture(
          *shared, noise.data(), {256, 212},
          Options(c.screen == ScreenMode::kScreen10 ? ScreenMode::kScreen12 : ScreenMode::kScreen10,
                  1),
          Fast(0), ScreenBuffer(scratch));

      std::vector<uint8_t> source = original;
      std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE, 0xAA);
      EXPECT_EQ(ConvertPicture(*shared, source.data(), size, options, Fast(threads),
                               ScreenBuffer(screen)),
                error)
          << what;
      EXPECT_EQ(screen, expected) << what;
      EXPECT_EQ(source, bmp) << what;
      bool planes_equal = true;
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          for (int ch = 0; ch < 4; ++ch)
            planes_equal &= shared->PixelPlane[y][x][ch] == serial->PixelPlane[y][x][ch];
          planes_equal &= shared->LumaPlane[y][x] == serial->LumaPlane[y][x];
          planes_equal &= shared->WeightPlane[y][x] == serial->WeightPlane[y][x];
        }
      }
      EXPECT_TRUE(planes_equal) << what;
      EXPECT_EQ(std::memcmp(shared->SmoothnessFlags, serial->SmoothnessFlags,
                            sizeof(int32_t) * kFlagColumns * serial->SmoothnessFlagRows),
                0)
          << what;
      EXPECT_EQ(std::memcmp(shared->CandidatePalette, serial->CandidatePalette,
                            sizeof serial->CandidatePalette),
                0)
          << what;
      EXPECT_EQ(std::memcmp(shared->JKList, serial->JKList, sizeof serial->JKList), 0) << what;
    }
  }
}

// Every instruction set compiled in that this machine runs, down to the
// portable one, against the reference on a picture with every kind of
// content.
TEST(FastEncoder, SameBytesOnEveryInstructionSet) {
  auto ws = std::make_unique<Workspace>();
  const int w = 128;
  const int h = 64;
  for (const ScreenMode screen : kScreenModes) {
    const std::vector<uint8_t> bmp = Analyse(*ws, w, h, 5 + ModeIndex(screen), screen);
    std::vector<uint8_t> reference(SCREEN_BUFFER_SIZE);
    const int64_t error =
        EncodePicture(*ws, bmp.data(), {w, h}, Options(screen, 1), ScreenBuffer(reference));
    const std::vector<int64_t> sets = FastInstructionSets();
    // The kernels of the build's own baseline (the portable ones for plain
    // x86-64) are among them: they run on any machine the program runs on.
    EXPECT_NE(std::find(sets.begin(), sets.end(), HWY_STATIC_TARGET), sets.end());
    for (const int64_t set : sets) {
      std::vector<uint8_t> fast(SCREEN_BUFFER_SIZE, 0xAA);
      EXPECT_EQ(EncodePictureFast(*ws, bmp.data(), {w, h}, Options(screen, 1), Fast(2, set),
                                  ScreenBuffer(fast)),
                error)
          << InstructionSetName(set);
      EXPECT_EQ(fast, reference) << InstructionSetName(set) << " SCREEN " << ScreenNumber(screen);
    }
  }
}

// Pictures that make the bounded search work hardest, against the reference
// in both screen modes with and without halftone: flat white and black areas
// (hundreds of pairs tie with the best), saturated colours that clamp, smooth
// noise so bright or dark that the carried targets clamp at 255 and 0, and
// noise just below white, whose near-ties are worst in SCREEN 10; in every
// instruction set.
TEST(FastEncoder, SameBytesOnPicturesThatStressTheSearch) {
  struct Stress {
    const char* name;
    Rgb (*pixel)(int y, int x);
  };
  static constexpr Stress kPictures[] = {
      {"white and black areas",
       [](int y, int x) {
         return ((x / 12 + y / 10) & 1) != 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
       }},
      {"saturated colours",
       [](int y, int x) {
         static constexpr Rgb kColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                            {255, 255, 0}, {0, 255, 255}, {255, 0, 255},
                                            {255, 0, 8},   {0, 8, 255}};
         return kColours[(x / 6 + 3 * (y / 5)) % 8];
       }},
      {"bright smooth noise",
       [](int y, int x) {
         return Rgb{Clamp255(247 + Byte(1, y, x, 0) % 9), Clamp255(247 + Byte(1, y, x, 1) % 9),
                    Clamp255(247 + Byte(1, y, x, 2) % 9)};
       }},
      {"dark smooth noise",
       [](int y, int x) {
         return Rgb{static_cast<uint8_t>(Byte(2, y, x, 0) % 9),
                    static_cast<uint8_t>(Byte(2, y, x, 1) % 9),
                    static_cast<uint8_t>(Byte(2, y, x, 2) % 9)};
       }},
      {"near-white noise",
       [](int y, int x) {
         return Rgb{Clamp255(232 + Byte(4, y, x, 0) % 24), Clamp255(232 + Byte(4, y, x, 1) % 24),
                    Clamp255(232 + Byte(4, y, x, 2) % 24)};
       }},
  };
  auto ws = std::make_unique<Workspace>();
  const int w = 64;
  const int h = kSmallSet ? 16 : 64;
  for (const Stress& picture : kPictures) {
    for (const ScreenMode screen : kScreenModes) {
      std::vector<uint8_t> bmp = testing::MakeBmp(w, 64, picture.pixel);
      AnalysePicture(*ws, bmp.data(), {w, 64}, Options(screen, 1));
      for (const int halftone : {0, 1}) {
        std::vector<uint8_t> reference(SCREEN_BUFFER_SIZE);
        const ConversionOptions options = Options(screen, halftone);
        const int64_t error =
            EncodePicture(*ws, bmp.data(), {w, h}, options, ScreenBuffer(reference));
        for (const int64_t instruction_set : FastInstructionSets()) {
          std::vector<uint8_t> fast(SCREEN_BUFFER_SIZE, 0xAA);
          const std::string what = std::string(picture.name) + ", SCREEN " +
                                   (screen == ScreenMode::kScreen10 ? "10" : "12") + ", halftone " +
                                   std::to_string(halftone) + ", " +
                                   InstructionSetName(instruction_set);
          EXPECT_EQ(EncodePictureFast(*ws, bmp.data(), {w, h}, options, Fast(3, instruction_set),
                                      ScreenBuffer(fast)),
                    error)
              << what;
          EXPECT_EQ(fast, reference) << what;
        }
      }
    }
  }
}

// The fast level search, as the kernels run it, picks the level YLevelSearch
// picks, for every candidate, both screen modes and every target luma.
class FastLevelSearch : public ::testing::TestWithParam<ScreenMode> {};

TEST_P(FastLevelSearch, EqualsYLevelSearchForEveryCandidateAndLuma) {
  const ScreenMode screen = GetParam();
  auto ws = std::make_unique<Workspace>();
  BuildColourTables(*ws);
  BuildCandidatePalette(*ws, Options(screen, 1));
  auto tables = std::make_unique<FastTables>();
  BuildFastTables(*ws, screen, BestInstructionSet(), *tables);

  std::vector<int32_t> lumas;
  for (int32_t t = 0; t <= 25500; t += kSmallSet ? 7 : 1) lumas.push_back(t);
  if (kSmallSet) {
    for (int v = 0; v < tables->threshold_count; ++v) {
      for (int pos = 0; pos < kCandidateCount; ++pos) {
        const int32_t thr = tables->threshold(v, pos);
        for (int32_t t = thr - 1; t <= thr + 1; ++t) {
          if (t >= 0 && t <= 25500) lumas.push_back(t);
        }
      }
    }
    std::sort(lumas.begin(), lumas.end());
    lumas.erase(std::unique(lumas.begin(), lumas.end()), lumas.end());
  }

  // The lumas are shared out among a few threads; each reports its first
  // disagreement, if any.
  const int workers = 4;
  std::vector<std::string> first_mismatch(workers);
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    for (int wk = 0; wk < workers; ++wk) {
      pool.emplace_back([&, wk]() {
        std::vector<int32_t> levels(kCandidateCount);
        for (size_t i = static_cast<size_t>(wk); i < lumas.size(); i += workers) {
          const int32_t t = lumas[i];
          LevelsForLuma(*tables, t, levels.data());
          for (int c = 0; c < kCandidateCount; ++c) {
            const JKPair jk = ws->JKList[c];
            const int pos = GridPosition(jk.j, jk.k);
            const int expected = YLevelSearch(ws->CandidatePalette[c], t, screen);
            if (levels[pos] != expected) {
              first_mismatch[wk] = "c=" + std::to_string(c) + " t=" + std::to_string(t) +
                                   " expected " + std::to_string(expected) + " got " +
                                   std::to_string(levels[pos]);
              return;
            }
          }
        }
      });
    }
  }
  for (const std::string& m : first_mismatch) EXPECT_EQ(m, "");
}

INSTANTIATE_TEST_SUITE_P(BothModes, FastLevelSearch, ::testing::ValuesIn(kScreenModes),
                         [](const ::testing::TestParamInfo<ScreenMode>& info) {
                           return "Screen" + std::to_string(ScreenNumber(info.param));
                         });

}  // namespace
}  // namespace orvan
