#include "conversion/stages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "analysis/activity.h"
#include "analysis/source_image.h"
#include "conversion/phase_runner.h"
#include "encoder/block_encoder.h"
#include "encoder/fast_encoder.h"
#include "encoder/level_thresholds.h"
#include "encoder/palette.h"

namespace orvan {
namespace {

constexpr int32_t kRowsPerTask = 8;
constexpr int32_t kTilesPerTask = 8;
constexpr int32_t kTileTasks = kFastTiles / kTilesPerTask;

int32_t RowTasks(PictureSize size) { return (size.h + kRowsPerTask - 1) / kRowsPerTask; }

int ThreadCount(const EncoderSettings& encoder, PictureSize size) {
  return std::clamp(ResolveThreadCount(encoder.threads), 1, static_cast<int>(size.h));
}

// What the tasks of one fast run share.
struct FastRun {
  Workspace& ws;
  const uint8_t* source;
  PictureSize size;
  const ConversionOptions& options;
  FastTables& tables;
  uint8_t* screen;
  // Blocks are independent and the sum of integers does not depend on its
  // order, so who encodes which unit changes nothing in the result.
  std::atomic<int64_t> picture_error{0};
};

// The fast encoder's own phases, the last of every fast schedule: the
// thresholds of the table tiles, each from the palette rows of that tile,
// then the blocks, which read all of it.
std::vector<Phase> FastEncodePhases(FastRun& run, Phase::Start tiles_start) {
  return {
      {kTileTasks,
       [&run](int32_t i) {
         BuildFastTableTiles(run.ws, run.tables, i * kTilesPerTask, (i + 1) * kTilesPerTask);
       },
       tiles_start},
      {FastUnitCount(run.size),
       [&run](int32_t unit) {
         const int64_t error = EncodeFastUnit(run.ws, run.tables, run.source, run.size,
                                              run.options, unit, run.screen);
         run.picture_error.fetch_add(error, std::memory_order_relaxed);
       }},
  };
}

}  // namespace

void AnalysePicture(Workspace& ws, uint8_t* source, PictureSize size,
                    const ConversionOptions& options) {
  BuildColourTables(ws);
  QuantiseSourcePixels(ws, source, size);
  ComputeActivity(ws, size);
  BuildSmoothnessFlags(ws, size, options);
  BuildCandidatePalette(ws, options);
}

int64_t EncodePictureFast(Workspace& ws, const uint8_t* source, PictureSize size,
                          const ConversionOptions& options, const EncoderSettings& encoder,
                          uint8_t* screen) {
  std::memset(screen, 0, SCREEN_BUFFER_SIZE);
  FastRun run{ws, source, size, options, PrepareFastTables(ws, options, encoder.target), screen};
  RunSchedule(ThreadCount(encoder, size), FastEncodePhases(run, Phase::Start::kAfterPrevious));
  return run.picture_error.load();
}

int64_t ConvertPicture(Workspace& ws, uint8_t* source, PictureSize size,
                       const ConversionOptions& options, const EncoderSettings& encoder,
                       uint8_t* screen) {
  if (encoder.kind == EncoderKind::kReference) {
    AnalysePicture(ws, source, size, options);
    return EncodePicture(ws, source, size, options, screen);
  }
  // The same stages on the fast encoder's threads. What is small or serial
  // runs first on this thread; then every row, tile and unit is a task.
  std::memset(screen, 0, SCREEN_BUFFER_SIZE);
  BuildColourTables(ws);
  BuildCandidateList(ws);
  BuildFlagsOutsidePicture(ws, size);
  FastRun run{ws, source, size, options, PrepareFastTables(ws, options, encoder.target), screen};
  const auto rows = [size](int32_t i) {
    const int32_t y_begin = std::min(size.h, i * kRowsPerTask);
    return std::pair{y_begin, std::min(size.h, y_begin + kRowsPerTask)};
  };
  std::vector<Phase> schedule = {
      // The quantising pass by rows, beside the palette rows of each table
      // tile (a tile's rows are its own).
      {RowTasks(size),
       [&](int32_t i) {
         const auto [y_begin, y_end] = rows(i);
         QuantiseSourceRows(ws, source, size, y_begin, y_end);
       }},
      {kTileTasks,
       [&](int32_t i) {
         const int32_t tile_rows = kTilesPerTask * kTilePositions;
         for (int32_t pos = i * tile_rows; pos < (i + 1) * tile_rows; ++pos) {
           BuildCandidateRow(ws, run.tables.candidate_index[pos], options);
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
  // The encoder's phases follow; its table tiles need only the palette rows,
  // so they share the phase of the activity.
  for (Phase& phase : FastEncodePhases(run, Phase::Start::kWithPrevious)) {
    schedule.push_back(std::move(phase));
  }
  RunSchedule(ThreadCount(encoder, size), schedule);
  return run.picture_error.load();
}

}  // namespace orvan
