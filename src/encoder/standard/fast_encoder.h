// The fast encoder: the same bytes as EncodePicture, from vector kernels over
// the candidates and a bounded search over groups of them. It builds its
// tables a group at a time and encodes the blocks a unit at a time, so that
// threads can share both out (the schedule is the conversion's,
// conversion/stages.h).
#pragma once

#include <cstdint>

#include "core/options.h"
#include "core/workspace.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/bound_search.h"
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/range_tables.h"
#include "encoder/standard/scoring.h"

namespace orvan {

// The block as the kernels and the bounds read it: its slots in scoring
// order, and the pair of its mean colour, where the search starts.
void ToFastBlock(const Block& block, FastBlock& fast);

// The number of threads `requested` stands for: all hardware threads for 0
// or less.
int ResolveThreadCount(int requested);

// What the tasks of one fast run read and build.
struct FastRun {
  const Workspace& ws;
  const FastTables& tables;
  FastTables* building_tables;  // the same tables while the run's table tasks build them, else null
  const RangeTables& ranges;
  RangeTables* building_ranges;  // likewise
  SearchKernels kernels;
  const uint8_t* source;
  PictureSize size;
  ConversionOptions options;
  uint8_t* screen;
};

// A run over the program's own tables, or where it carries none over the
// workspace's (FastLevelTables and FastRangeTables, made on first use), for
// the kernels of `instruction_set` (one of FastInstructionSets(); 0 for the
// best).
FastRun PrepareFastRun(Workspace& ws, const uint8_t* source, PictureSize size,
                       const ConversionOptions& options, int64_t instruction_set,
                       ScreenBuffer screen);

// A run with no picture whose table tasks build the tables into the
// workspace's FastLevelTables and into `ranges`, as a program that carries
// none builds them; the workspace's palette must be built.
FastRun PrepareTableBuild(Workspace& ws, const ConversionOptions& options, RangeTables& ranges);

// Where a run builds them, the tables are built in kFastTableTasks groups of
// 4 tiles (the 8 x 8 groups of pairs), each from the palette rows of its own
// tiles only;
// TilesOfGroup names them. Then, once all of those are built, the range
// tables of the kFastRangeTasks groups of 16 x 16 pairs, from those of the
// four 8 x 8 groups inside each.
inline constexpr int32_t kFastTableTasks = kGroupsAt[1];
inline constexpr int32_t kFastRangeTasks = kGroupsAt[0];
void TilesOfGroup(int group, int tiles[4]);
void BuildFastTableGroup(FastRun& run, int group);
void BuildFastRangeGroup(FastRun& run, int group);

// Once every group is built: the workspace holds the tables the run built,
// for its screen mode and instruction set.
void FinishFastTables(Workspace& ws, FastRun& run);

// The blocks in units of a run of blocks along a file row; units of a row
// lie side by side, rows in file order.
int32_t FastUnitCount(PictureSize size);

// Encodes unit `unit` into its place in the run's screen and returns the sum
// of its kept totals, adding what its searches cost to `work`. Units are
// independent: any thread may encode any of them once the tables are built.
int64_t EncodeFastUnit(const FastRun& run, int32_t unit, SearchWork& work);

}  // namespace orvan
