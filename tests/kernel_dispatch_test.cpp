// The kernels' choice of instruction set, read from the processor by hand,
// against Highway's own run-time check.
#include <gtest/gtest.h>
#include <hwy/detect_targets.h>
#include <hwy/targets.h>

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/kernels/fast_kernels.h"

namespace orvan {
namespace {

// The sets the kernels choose from are those the library finds on this
// machine, among the compiled ones, best first.
TEST(FastKernels, DispatchAgreesWithHighwaysOwnCheck) {
  const int64_t supported = hwy::SupportedTargets();
  std::vector<std::string> expected;
  for (const int64_t set : {int64_t{HWY_AVX3}, int64_t{HWY_AVX2}, int64_t{HWY_SSE4},
                            int64_t{HWY_SSSE3}, int64_t{HWY_EMU128}, int64_t{HWY_SCALAR}}) {
    if ((HWY_TARGETS & set) != 0 && (supported & set) != 0)
      expected.emplace_back(InstructionSetName(set));
  }
  std::vector<std::string> chosen;
  for (const int64_t set : FastInstructionSets()) chosen.emplace_back(InstructionSetName(set));
  EXPECT_EQ(chosen, expected);
  EXPECT_EQ(BestInstructionSet(), FastInstructionSets().front());
}

}  // namespace
}  // namespace orvan
