// The group bounds of the bounded search never exceed the smallest total of
// any pair in the group, on random blocks of every kind of slot layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/source_image.h"
#include "conversion/stages.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/bound_search.h"
#include "encoder/standard/fast_encoder.h"
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/palette.h"
#include "encoder/standard/range_tables.h"
#include "encoder/standard/scoring.h"

namespace orvan {
namespace {

#ifdef ORVAN_SMALL_IDENTITY_SET
constexpr int kBlocksPerMode = 150;
#else
constexpr int kBlocksPerMode = 1500;
#endif

struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
  int32_t In(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(Next() % static_cast<uint32_t>(hi - lo + 1));
  }
};

// A network that sorts every list of zeros and ones sorts every list; lists
// of keys with ties and far apart values come out as std::sort leaves them.
TEST(SortFour, SortsAsTheGeneralSortDoes) {
  int wrong = 0;
  for (uint32_t bits = 0; bits < 16; ++bits) {
    int64_t keys[4];
    for (int i = 0; i < 4; ++i) keys[i] = (bits >> i) & 1;
    SortFour(keys);
    if (!std::is_sorted(keys, keys + 4)) ++wrong;
  }
  Random random{4};
  for (int list = 0; list < 500; ++list) {
    int64_t keys[4];
    for (int64_t& key : keys)
      key = (static_cast<int64_t>(random.In(0, 1 << 20)) << 21) | random.In(0, 3);
    int64_t expected[4];
    std::copy(keys, keys + 4, expected);
    std::sort(expected, expected + 4);
    SortFour(keys);
    if (!std::equal(keys, keys + 4, expected)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

// One colour channel of a target, drawn so that the clamps of the palette
// and of the carried targets are reached often: anywhere, near black, near
// white, or saturated (near one end or the other).
int32_t Channel(Random& random, int kind) {
  switch (kind) {
    case 0:
      return random.In(0, 248);
    case 1:
      return random.In(0, 12);
    case 2:
      return random.In(236, 248);
    default:
      return random.Next() % 2 == 0 ? random.In(0, 8) : random.In(240, 248);
  }
}

// A block and its slots as the encoder lays them out: each pair of pixels
// either plain or paired (its first slot uncounted, its second carried).
void RandomBlock(Random& random, Block& block, FastBlock& fast) {
  block = Block{};
  const int kind = random.In(0, 3);
  for (int p = 0; p < 4; ++p) {
    for (int ch = 0; ch < 3; ++ch) block.target[p][ch] = Channel(random, kind);
    block.luma[p] =
        30 * block.target[p][kRed] + 59 * block.target[p][kGreen] + 11 * block.target[p][kBlue];
    block.weight[p] = random.In(64, 287);
  }
  for (int pair = 0; pair < 2; ++pair) {
    const int first = 2 * pair;
    if (random.Next() % 2 == 0) {
      block.slot_mode[first] = kSlotUncounted;
      block.slot_mode[first + 1] = kSlotCarry;
    }
  }
  ToFastBlock(block, fast);
}

// A workspace with the palette of a screen mode, and the level and range
// tables built from it in plain order for the kernels of `instruction_set`.
struct ModeTables {
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
  std::unique_ptr<FastTables> tables = std::make_unique<FastTables>();
  std::unique_ptr<RangeTables> ranges = std::make_unique<RangeTables>();
};

ModeTables BuildModeTables(ScreenMode screen, int64_t instruction_set) {
  ModeTables mode;
  BuildColourTables(*mode.ws);
  BuildCandidatePalette(*mode.ws, {.screen = screen});
  BuildFastTables(*mode.ws, screen, instruction_set, *mode.tables);
  BuildRangeTables(*mode.ws, *mode.tables, *mode.ranges);
  return mode;
}

class GroupBounds : public ::testing::TestWithParam<ScreenMode> {};

TEST_P(GroupBounds, NeverExceedTheSmallestTotalOfTheGroup) {
  const ScreenMode screen = GetParam();
  const ModeTables mode = BuildModeTables(screen, BestInstructionSet());
  const std::unique_ptr<Workspace>& ws = mode.ws;
  const std::unique_ptr<RangeTables>& ranges = mode.ranges;

  // The group of every candidate at every level, and the smallest index.
  std::vector<int> group_of(static_cast<size_t>(kCandidateCount) * kGroupLevels);
  std::vector<int32_t> min_index(kGroupCount, kCandidateCount);
  for (int c = 0; c < kCandidateCount; ++c) {
    const JKPair jk = ws->JKList[c];
    for (int level = 0; level < kGroupLevels; ++level) {
      const int g = GroupOf(level, jk.j + 32, jk.k + 32);
      group_of[static_cast<size_t>(c) * kGroupLevels + static_cast<size_t>(level)] = g;
      min_index[g] = std::min(min_index[g], c);
    }
  }
  for (int g = 0; g < kGroupCount; ++g) ASSERT_EQ(ranges->min_index[g], min_index[g]) << g;

  Random random{0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(ModeIndex(screen))};
  Block block;
  FastBlock fast;
  std::vector<int32_t> smallest(kGroupCount);
  for (int n = 0; n < kBlocksPerMode; ++n) {
    RandomBlock(random, block, fast);
    BoundBlock bounds;
    PrepareBounds(fast, bounds);
    std::fill(smallest.begin(), smallest.end(), kNoBest);
    for (int c = 0; c < kCandidateCount; ++c) {
      const int32_t total = ScoreCandidate(*ws, block, c, kNoBest, screen);
      for (int level = 0; level < kGroupLevels; ++level) {
        int32_t& m = smallest[static_cast<size_t>(
            group_of[static_cast<size_t>(c) * kGroupLevels + static_cast<size_t>(level)])];
        m = std::min(m, total);
      }
    }
    for (const int64_t instruction_set : FastInstructionSets()) {
      const QuadBounder bound = QuadBounderFor(instruction_set);
      // Every quad alone, and beside the next one (the lanes of a pass
      // that takes two quads).
      for (int q = 0; q < 2 * kQuadCount; ++q) {
        const int quads[2] = {q % kQuadCount, (q + 1) % kQuadCount};
        const int count = q < kQuadCount ? 1 : 2;
        int32_t values[8];
        bound(*ranges, bounds, quads, count, kNoBest, values);
        for (int i = 0; i < 4 * count; ++i) {
          int groups[4];
          QuadGroups(quads[i / 4], groups);
          ASSERT_LE(values[i], smallest[groups[i % 4]])
              << InstructionSetName(instruction_set) << ", block " << n << ", group "
              << groups[i % 4] << ", modes " << block.slot_mode[0] << block.slot_mode[1]
              << block.slot_mode[2] << block.slot_mode[3];
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, GroupBounds, ::testing::ValuesIn(kScreenModes),
                         [](const ::testing::TestParamInfo<ScreenMode>& info) {
                           return "Screen" + std::to_string(ScreenNumber(info.param));
                         });

// Every member of two level tables but the instruction set they were made
// for, which only the tests' level search reads.
bool SameLevelTables(const FastTables& a, const FastTables& b) {
  const auto same = [](const auto& x, const auto& y) {
    return std::memcmp(&x, &y, sizeof(x)) == 0;
  };
  return a.screen == b.screen && a.step == b.step && a.threshold_count == b.threshold_count &&
         same(a.threshold, b.threshold) && same(a.split, b.split) && same(a.middle, b.middle) &&
         same(a.threshold_up, b.threshold_up) && same(a.threshold_down, b.threshold_down) &&
         same(a.start_level, b.start_level) && same(a.candidate_index, b.candidate_index) &&
         same(a.j, b.j) && same(a.k, b.k) && same(a.blue_offset, b.blue_offset);
}

// The tables the program carries are the bytes that the encoder builds, by
// the plain build and by its table phases shared among threads (which a
// program without them runs): every byte, none left as it was before.
class PrebuiltTables : public ::testing::TestWithParam<ScreenMode> {};

TEST_P(PrebuiltTables, AreTheTablesTheEncoderBuilds) {
  const ScreenMode screen = GetParam();
  const ModeTables mode = BuildModeTables(screen, 0);
  const std::unique_ptr<FastTables>& tables = mode.tables;
  const std::unique_ptr<RangeTables>& plain = mode.ranges;
  for (const int threads : {1, 7, 0}) {
    auto shared = std::make_unique<RangeTables>();
    std::memset(static_cast<void*>(shared.get()), 0xA5, sizeof(RangeTables));
    auto other = std::make_unique<Workspace>();
    other->FastLevelTables.reset(new FastTables);
    std::memset(static_cast<void*>(other->FastLevelTables.get()), 0xA5, sizeof(FastTables));
    BuildRangeTablesShared(*other, {.screen = screen}, threads, *shared);
    EXPECT_EQ(std::memcmp(shared.get(), plain.get(), sizeof(RangeTables)), 0)
        << threads << " threads";
    EXPECT_TRUE(SameLevelTables(*other->FastLevelTables, *tables)) << threads << " threads";
  }
  const RangeTables* ranges = PrebuiltRangeTables(screen);
  const FastTables* levels = PrebuiltFastTables(screen);
#ifdef ORVAN_NO_PREBUILT_TABLES
  EXPECT_EQ(ranges, nullptr);
  EXPECT_EQ(levels, nullptr);
#else
  ASSERT_NE(ranges, nullptr);
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(std::memcmp(ranges, plain.get(), sizeof(RangeTables)), 0);
  EXPECT_TRUE(SameLevelTables(*levels, *tables));
  EXPECT_EQ(levels->instruction_set, 0);
  // The other mode's palette rows give other tables: each mode is handed its own.
  EXPECT_EQ(ranges->screen, screen);
  EXPECT_EQ(levels->screen, screen);
  EXPECT_EQ(ranges->built, 1);
#endif
}

INSTANTIATE_TEST_SUITE_P(BothModes, PrebuiltTables, ::testing::ValuesIn(kScreenModes),
                         [](const ::testing::TestParamInfo<ScreenMode>& info) {
                           return "Screen" + std::to_string(ScreenNumber(info.param));
                         });

}  // namespace
}  // namespace orvan
