#include "conversion/stages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "analysis/activity.h"
#include "analysis/source_image.h"
#include "encoder/best/best_encoder.h"
#include "encoder/best/palette_dots_encoder.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/fast_encoder.h"
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/palette.h"
#include "encoder/standard/range_tables.h"
#include "platform/phase_runner.h"

namespace orvan {
namespace {

constexpr int32_t kRowsPerTask = 8;

int32_t RowTasks(PictureSize size) { return (size.h + kRowsPerTask - 1) / kRowsPerTask; }

int ThreadCount(const EncoderSettings& encoder, PictureSize size) {
  return std::clamp(ResolveThreadCount(encoder.threads), 1, static_cast<int>(size.h));
}

// The sums of a fast run. Blocks are independent and the sum of integers
// does not depend on its order, so who encodes which unit changes nothing in
// the result.
struct FastSums {
  std::atomic<int64_t> picture_error{0};
  std::atomic<int64_t> bounds{0};
  std::atomic<int64_t> tiles{0};
};

// The fast encoder's own phases, the last of every fast schedule: the tables
// of each group of tiles, from the palette rows of that group, then the range
// tables of the largest groups, which read those of the groups inside them,
// then the blocks, which read all of it. Tables that the program carries or
// that an earlier run built need no tasks, and their phases are left out: a
// phase of tasks that do nothing would still hold every thread at its end.
std::vector<Phase> FastEncodePhases(FastRun& run, FastSums& sums, Phase::Start tables_start) {
  std::vector<Phase> phases;
  if (run.building_tables != nullptr || run.building_ranges != nullptr) {
    phases.push_back({kFastTableTasks, [&run](int32_t group) { BuildFastTableGroup(run, group); },
                      tables_start});
  }
  if (run.building_ranges != nullptr) {
    phases.push_back({kFastRangeTasks, [&run](int32_t group) { BuildFastRangeGroup(run, group); }});
  }
  phases.push_back({FastUnitCount(run.size), [&run, &sums](int32_t unit) {
                      SearchWork work;
                      sums.picture_error.fetch_add(EncodeFastUnit(run, unit, work),
                                                   std::memory_order_relaxed);
                      sums.bounds.fetch_add(work.bounds, std::memory_order_relaxed);
                      sums.tiles.fetch_add(work.tiles, std::memory_order_relaxed);
                    }});
  return phases;
}

int64_t EncodeFast(Workspace& ws, const uint8_t* source, PictureSize size,
                   const ConversionOptions& options, const EncoderSettings& encoder,
                   ScreenBuffer screen, SearchWork* work) {
  const ScreenBuffer image = screen.first(ScreenBufferSize(size.h));
  std::fill(image.begin(), image.end(), uint8_t{0});
  FastRun run = PrepareFastRun(ws, source, size, options, encoder.instruction_set, screen);
  FastSums sums;
  RunSchedule(ThreadCount(encoder, size),
              FastEncodePhases(run, sums, Phase::Start::kAfterPrevious));
  FinishFastTables(ws, run);
  if (work != nullptr) *work = SearchWork{sums.bounds.load(), sums.tiles.load()};
  return sums.picture_error.load();
}

}  // namespace

void AnalysePicture(Workspace& ws, uint8_t* source, PictureSize size,
                    const ConversionOptions& options) {
  ws.UsePlanesFor(size.h);
  BuildColourTables(ws);
  QuantiseSourcePixels(ws, source, size);
  ComputeActivity(ws, size);
  BuildSmoothnessFlags(ws, size, options);
  BuildCandidatePalette(ws, options);
}

int64_t EncodePictureFast(Workspace& ws, const uint8_t* source, PictureSize size,
                          const ConversionOptions& options, const EncoderSettings& encoder,
                          ScreenBuffer screen) {
  return EncodeFast(ws, source, size, options, encoder, screen, nullptr);
}

SearchWork CountSearchWork(Workspace& ws, const uint8_t* source, PictureSize size,
                           const ConversionOptions& options, ScreenBuffer screen) {
  SearchWork work;
  EncodeFast(ws, source, size, options, {EncoderKind::kFast, 1}, screen, &work);
  return work;
}

void BuildRangeTablesShared(Workspace& ws, const ConversionOptions& options, int threads,
                            RangeTables& ranges) {
  BuildColourTables(ws);
  BuildCandidatePalette(ws, options);
  FastRun run = PrepareTableBuild(ws, options, ranges);
  FastSums sums;
  RunSchedule(ResolveThreadCount(threads),
              FastEncodePhases(run, sums, Phase::Start::kAfterPrevious));
  FinishFastTables(ws, run);
}

int64_t ConvertPicture(Workspace& ws, uint8_t* source, PictureSize size,
                       const ConversionOptions& options, const EncoderSettings& encoder,
                       ScreenBuffer screen, ScreenPalette* palette) {
  if (encoder.quality == EncoderQuality::kBest) {
    // It measures against the colours as stored and needs no analysis.
    BuildColourTables(ws);
    if (encoder.palette_dots != PaletteDots::kNone) {
      return EncodePicturePaletteDots(ws, source, size, options, encoder, screen, palette);
    }
    return EncodePictureBest(ws, source, size, options, encoder, screen);
  }
  if (encoder.kind == EncoderKind::kReference) {
    AnalysePicture(ws, source, size, options);
    return EncodePicture(ws, source, size, options, screen);
  }
  // The same stages on the fast encoder's threads. What is small or serial
  // runs first on this thread; then every row, tile and unit is a task.
  ws.UsePlanesFor(size.h);
  const ScreenBuffer image = screen.first(ScreenBufferSize(size.h));
  std::fill(image.begin(), image.end(), uint8_t{0});
  BuildColourTables(ws);
  BuildCandidateList(ws);
  BuildFlagsOutsidePicture(ws, size);
  FastRun run = PrepareFastRun(ws, source, size, options, encoder.instruction_set, screen);
  FastSums sums;
  const auto rows = [size](int32_t i) {
    const int32_t y_begin = std::min(size.h, i * kRowsPerTask);
    return std::pair{y_begin, std::min(size.h, y_begin + kRowsPerTask)};
  };
  std::vector<Phase> schedule = {
      // The quantising pass by rows, beside the palette rows of each group of
      // table tiles (a tile's rows are its own).
      {RowTasks(size),
       [&](int32_t i) {
         const auto [y_begin, y_end] = rows(i);
         QuantiseSourceRows(ws, source, size, y_begin, y_end);
       }},
      {kFastTableTasks,
       [&](int32_t group) {
         int tiles[4];
         TilesOfGroup(group, tiles);
         for (const int tile : tiles) {
           for (int32_t pos = tile * kTilePositions; pos < (tile + 1) * kTilePositions; ++pos) {
             BuildCandidateRow(ws, run.tables.candidate_index[pos], options);
           }
         }
       },
       Phase::Start::kWithPrevious},
      // Activity and flags by rows, which read the quantised neighbour rows.
      {RowTasks(size),
       [&](int32_t i) {
         const auto [y_begin, y_end] = rows(i);
         ComputeActivityRows(ws, size, y_begin, y_end);
         BuildSmoothnessFlagRows(ws, size, options, y_begin, y_end);
       }},
  };
  // The encoder's phases follow; its tables, where it builds them, need only
  // the palette rows of their own group, so they share the phase of the
  // activity.
  for (Phase& phase : FastEncodePhases(run, sums, Phase::Start::kWithPrevious)) {
    schedule.push_back(std::move(phase));
  }
  RunSchedule(ThreadCount(encoder, size), schedule);
  FinishFastTables(ws, run);
  return sums.picture_error.load();
}

}  // namespace orvan
