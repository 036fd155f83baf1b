// The kernels' choice of instruction set, read from the processor by hand,
// against Highway's own run-time check, and the rule the kernel files share
// for a set they do not know.
#include <gtest/gtest.h>
#include <hwy/detect_targets.h>
#include <hwy/targets.h>

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/kernels/best_kernels.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/kernels/palette_dots_kernels.h"

namespace orvan {
namespace {

// The sets the kernels choose from are those the library finds on this
// machine among the ones it compiled, best first (Highway gives the wider
// sets the lower bits): a compiled set without kernels of its own shows here.
TEST(FastKernels, DispatchAgreesWithHighwaysOwnCheck) {
  const int64_t supported = hwy::SupportedTargets();
  std::vector<std::string> expected;
  for (int bit = 0; bit < 63; ++bit) {
    const int64_t set = int64_t{1} << bit;
    if ((HWY_TARGETS & set) != 0 && (supported & set) != 0)
      expected.emplace_back(InstructionSetName(set));
  }
  std::vector<std::string> chosen;
  for (const int64_t set : FastInstructionSets()) chosen.emplace_back(InstructionSetName(set));
  EXPECT_EQ(chosen, expected);
  EXPECT_EQ(BestInstructionSet(), FastInstructionSets().front());
}

// An instruction set the kernels were not compiled for (none, a bit no set
// has, a set of this library that the build leaves out) runs the baseline
// kernels in both files, which every machine the program runs on has, never
// the widest ones; the compiled sets run their own.
TEST(KernelSets, EveryKernelFileRunsTheBaselineForAnUnknownSet) {
  const struct {
    int64_t asked;
    int64_t runs;
  } cases[] = {
      {0, HWY_STATIC_TARGET},
      {int64_t{1} << 60, HWY_STATIC_TARGET},  // no set has this bit
      {HWY_AVX3_DL, HWY_STATIC_TARGET},       // no kernels of its own
      {-1, HWY_STATIC_TARGET},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InstructionSetFor(c.asked), c.runs) << c.asked;
    EXPECT_EQ(BestKernelSetFor(c.asked), c.runs) << c.asked;
    EXPECT_EQ(PaletteKernelSetFor(c.asked), c.runs) << c.asked;
  }
  for (const int64_t set : FastInstructionSets()) {
    EXPECT_EQ(InstructionSetFor(set), set) << InstructionSetName(set);
    EXPECT_EQ(BestKernelSetFor(set), set) << InstructionSetName(set);
    EXPECT_EQ(PaletteKernelSetFor(set), set) << InstructionSetName(set);
  }
}

}  // namespace
}  // namespace orvan
