// The vector kernels of the fast encoder, compiled for every instruction set
// the library supports and chosen at run time for the machine.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/scoring.h"

namespace orvan {

// One slot of a block as the kernels score it (see ScoreCandidate).
struct FastSlot {
  int32_t mode = kSlotPlain;  // a SlotMode
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  int32_t t = 0;  // luma of the plain target
  int32_t weight = 0;
};

struct FastBlock {
  FastSlot slot[4];
  // The chroma pair of the block's mean colour, whose tile the search scores
  // first, so that the bound is tight from the start; any pair gives the
  // same result.
  int32_t seed_j = 0;
  int32_t seed_k = 0;
};

// The kept candidate of a search, and while it runs the best so far.
struct FastResult {
  int32_t total = 0;  // full total of the kept candidate
  int32_t c = 0;      // its JKList position
};

// Scores the 16 candidates of grid tile `tile` (grid positions tile * 16 ..
// tile * 16 + 15) and keeps in `kept` the smallest total, the earlier JKList
// position among equal ones. A candidate is only scored as far as it can
// still beat or tie `kept`.
using TileScorer = void (*)(const FastTables& tables, const FastBlock& block, int tile,
                            FastResult& kept);

// The tile scorer of `instruction_set` (one of FastInstructionSets()).
TileScorer TileScorerFor(int64_t instruction_set);

struct RangeTables;
struct BoundBlock;

// Writes to out[4 n + i] a lower bound of the block's total over every pair
// of group i of quad quads[n], n < count (see range_tables.h): no pair of it
// scores less. A bound may stop short once every lane of its pass is past
// `limit`; it is still a bound. Where vectors hold eight floats, a pass takes
// two quads, so the quads given together cost about half as much.
using QuadBounder = void (*)(const RangeTables& ranges, const BoundBlock& bounds, const int* quads,
                             int count, int32_t limit, int32_t* out);
QuadBounder QuadBounderFor(int64_t instruction_set);
// The quads one pass of that bounder takes (1 or 2).
int QuadsPerPassFor(int64_t instruction_set);

// The level index of every grid position for target luma t.
void LevelsForLuma(const FastTables& tables, int32_t t, int32_t levels[kCandidateCount]);

// The instruction sets compiled into the kernels that this machine can run,
// best first, and the best of them. FastTables::instruction_set names the one a run
// uses.
std::vector<int64_t> FastInstructionSets();
int64_t BestInstructionSet();
// The instruction set a run asks for (EncoderSettings::instruction_set): 0
// names the best one.
inline int64_t ChosenInstructionSet(int64_t instruction_set) {
  return instruction_set != 0 ? instruction_set : BestInstructionSet();
}
const char* InstructionSetName(int64_t instruction_set);

// The instruction set whose kernels run for tables made for `instruction_set`: that
// one when it is compiled in, otherwise the build's baseline, which every
// machine the program runs on has.
int64_t InstructionSetFor(int64_t instruction_set);

}  // namespace orvan
