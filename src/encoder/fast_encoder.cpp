#include "encoder/fast_encoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/activity.h"
#include "analysis/source_image.h"
#include "encoder/block_encoder.h"
#include "encoder/bound_search.h"
#include "encoder/fast_kernels.h"
#include "encoder/level_thresholds.h"
#include "encoder/palette.h"
#include "encoder/range_tables.h"
#include "encoder/scoring.h"

namespace orvan {
namespace {

// The pair of the block's mean colour, by the forward YJK transform on 5-bit
// values; it is only where the search starts.
void SeedPair(const Block& block, FastBlock& fast) {
  int32_t sum[3] = {0, 0, 0};
  for (int p = 0; p < 4; ++p) {
    for (int ch = 0; ch < 3; ++ch) sum[ch] += block.target[p][ch];
  }
  const int32_t r5 = sum[kRed] / 32;
  const int32_t g5 = sum[kGreen] / 32;
  const int32_t b5 = sum[kBlue] / 32;
  const int32_t y5 = (4 * b5 + 2 * r5 + g5) / 8;
  fast.seed_j = std::clamp(r5 - y5, -32, 31);
  fast.seed_k = std::clamp(g5 - y5, -32, 31);
}

void ToFastBlock(const Block& block, FastBlock& fast) {
  fast.plain_slots = 0;
  for (int s = 0; s < 4; ++s) {
    if (block.slot_mode[s] == kSlotPlain) ++fast.plain_slots;
    const int p = block.slot_order[s];
    FastSlot& slot = fast.slot[s];
    slot.mode = block.slot_mode[s];
    slot.r = block.target[p][kRed];
    slot.g = block.target[p][kGreen];
    slot.b = block.target[p][kBlue];
    slot.t = block.luma[p];
    slot.weight = block.weight[p];
  }
  SeedPair(block, fast);
}

// Blocks x_block .. x_block + kBlocksPerUnit - 1 of file row y (those that
// exist); everything it needs lives on this thread's stack. Each block's
// search starts from its left neighbour's choice, which is why a unit is a
// run of blocks along a row.
constexpr int32_t kBlocksPerUnit = 16;

struct FastRun {
  const Workspace& ws;
  const FastTables& tables;
  const RangeTables& ranges;
  TileScorer score;
  const uint8_t* source;
  int32_t w;
  int32_t h;
  int halftone;
  int is_s10;
  uint8_t* screen;
};

int64_t EncodeUnitFast(const FastRun& run, int32_t y, int32_t x_block, SearchWork& work) {
  const int32_t x_begin = 4 * x_block;
  const int32_t x_end = std::min(run.w, x_begin + 4 * kBlocksPerUnit);
  const uint8_t* cursor = run.source + 54 + 3 * (static_cast<size_t>(run.w) * y + x_begin);
  uint8_t* line = run.screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * (run.h - 1 - y);
  int64_t unit_error = 0;
  Block block;
  FastBlock fast;
  int left_tile = -1;
  for (int32_t x0 = x_begin; x0 < x_end; x0 += 4) {
    GatherBlock(run.ws, y, x0, cursor, run.halftone, block);
    ToFastBlock(block, fast);
    const FastResult kept = SearchBlockBounded(run.tables, run.ranges, run.score, fast, left_tile, work);
    // Scoring the kept candidate once more in full gives its levels.
    ScoreCandidate(run.ws, block, kept.c, kNoBest, run.is_s10);
    const JKPair jk = run.ws.JKList[kept.c];
    PackBlock(block.candidate_levels, jk.j, jk.k, line + x0);
    left_tile = GridPosition(jk.j, jk.k) / 16;
    unit_error += kept.total;
  }
  return unit_error;
}

// Runs phases of independent tasks on `count` threads: `ends[p]` is the
// number of tasks of phases 0 .. p together, and task(p, i) runs task i of
// phase p. A task of phase p starts only once every task of the phases
// before it has ended; within a phase each thread takes the next task not yet
// taken. A thread that has to wait sleeps until the last task of the phase
// ends (no spinning), and a thread that starts late simply finds fewer tasks
// left: nobody waits for a thread that has not started yet.
template <class Task>
void RunPhases(int count, const int32_t* ends, int phases, const Task& task) {
  std::atomic<int32_t> next{0};
  std::atomic<int32_t> done{0};
  // Waiting goes through a mutex and a condition variable, not the atomic's
  // own wait: some standard libraries (mingw's) emulate that one in a way
  // that can miss a wake-up and leave the threads asleep for good. The last
  // task of a phase takes the mutex before it wakes the others, so a thread
  // that has just seen the phase unfinished is already waiting by then.
  std::mutex mutex;
  std::condition_variable phase_ended;
  const int32_t all = ends[phases - 1];
  auto work = [&]() {
    int phase = 0;
    for (int32_t i = next.fetch_add(1); i < all; i = next.fetch_add(1)) {
      for (; i >= ends[phase]; ++phase) {
        if (done.load(std::memory_order_acquire) >= ends[phase]) continue;
        std::unique_lock<std::mutex> lock(mutex);
        phase_ended.wait(lock, [&]() { return done.load(std::memory_order_acquire) >= ends[phase]; });
      }
      task(phase, phase == 0 ? i : i - ends[phase - 1]);
      if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == ends[phase]) {
        mutex.lock();
        mutex.unlock();
        phase_ended.notify_all();
      }
    }
  };
  // One thread starts the others: starts from several threads at once
  // contend in the kernel and measured slower.
  std::vector<std::jthread> helpers;
  helpers.reserve(static_cast<size_t>(count - 1));
  for (int i = 1; i < count; ++i) helpers.emplace_back(work);
  work();
}

// A table task builds the tiles of one 16 x 16 group of pairs, and the range
// tables of that group when the workspace has none for the mode yet.
constexpr int32_t kTableTasks = kGroupsAt[0];
constexpr int32_t kRowsPerTask = 8;

int32_t RowTasks(int32_t h) { return (h + kRowsPerTask - 1) / kRowsPerTask; }

int32_t UnitsPerRow(int32_t w) { return (w / 4 + kBlocksPerUnit - 1) / kBlocksPerUnit; }

// The tiles of top group `top`.
void TilesOfGroup(int top, int tiles[16]) {
  int middles[4];
  ChildGroups(0, top, middles);
  for (int i = 0; i < 4; ++i) {
    int quarter[4];
    ChildGroups(1, middles[i], quarter);
    for (int n = 0; n < 4; ++n) tiles[4 * i + n] = quarter[n] - kGroupFirst[2];
  }
}

int ThreadCount(int threads, int32_t h) {
  return std::clamp(ResolveThreadCount(threads), 1, static_cast<int>(h));
}

// Encode task i: the units of a row lie side by side, rows in file order.
void EncodeTask(const FastRun& run, int32_t i, std::atomic<int64_t>& picture_error,
                std::atomic<int64_t>* work_sum) {
  const int32_t units = UnitsPerRow(run.w);
  SearchWork work;
  const int64_t error = EncodeUnitFast(run, i / units, (i % units) * kBlocksPerUnit, work);
  picture_error.fetch_add(error, std::memory_order_relaxed);
  if (work_sum != nullptr) {
    work_sum[0].fetch_add(work.bounds, std::memory_order_relaxed);
    work_sum[1].fetch_add(work.tiles, std::memory_order_relaxed);
  }
}

// The workspace's tables, made on its first fast run. Every element is
// written by the table build of each run, so they are never cleared.
FastTables& TablesOf(Workspace& ws) {
  if (!ws.FastScratch) ws.FastScratch.reset(new FastTables);
  return *ws.FastScratch;
}

// The workspace's range tables for the mode; `ready` tells whether they hold
// it already or the run's table tasks must build them.
RangeTables& RangesOf(Workspace& ws, int is_s10, int y_mask, bool& ready) {
  auto& slot = ws.RangeScratch[is_s10 != 0 ? 1 : 0];
  if (!slot) slot.reset(new RangeTables);
  ready = slot->is_s10 == is_s10 && slot->y_mask == y_mask;
  return *slot;
}

// The mask a palette was built for: under mask 30 level 1 of a row repeats
// level 0.
int PaletteMask(const Workspace& ws) {
  for (const auto& row : ws.CandidatePalette) {
    if (row[1].luma != row[0].luma) return 31;
  }
  return 30;
}

int64_t EncodeWithTables(Workspace& ws, const uint8_t* source, int32_t w, int32_t h, int halftone,
                         int is_s10, uint8_t* screen, int threads, int64_t target,
                         std::atomic<int64_t>* work_sum) {
  std::memset(screen, 0, SCREEN_BUFFER_SIZE);
  FastTables* const tables = &TablesOf(ws);
  const int64_t kernels = target != 0 ? target : BestFastTarget();
  BuildFastTableIndex(ws, is_s10, kernels, *tables);
  const int y_mask = PaletteMask(ws);
  bool ready = false;
  RangeTables& ranges = RangesOf(ws, is_s10, y_mask, ready);
  const FastRun run{ws, *tables, ranges, TileScorerFor(kernels), source, w, h, halftone, is_s10, screen};
  // The threads share out the tables, then the blocks; blocks are
  // independent and the sum of integers does not depend on its order, so
  // who encodes which unit changes nothing in the result.
  std::atomic<int64_t> picture_error{0};
  const int32_t ends[2] = {kTableTasks, kTableTasks + h * UnitsPerRow(w)};
  RunPhases(ThreadCount(threads, h), ends, 2, [&](int phase, int32_t i) {
    if (phase == 0) {
      int tiles[16];
      TilesOfGroup(i, tiles);
      for (const int tile : tiles) BuildFastTableTiles(ws, *tables, tile, tile + 1);
      if (!ready) BuildRangeGroup(ws, *tables, i, ranges);
    } else {
      EncodeTask(run, i, picture_error, work_sum);
    }
  });
  ranges.is_s10 = is_s10;
  ranges.y_mask = y_mask;
  return picture_error.load();
}

}  // namespace

int ResolveThreadCount(int requested) {
  if (requested > 0) return requested;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : static_cast<int>(hardware);
}

int64_t EncodePictureFast(Workspace& ws, const uint8_t* source, int32_t w, int32_t h,
                          int halftone, int is_s10, uint8_t* screen, int threads,
                          int64_t target) {
  return EncodeWithTables(ws, source, w, h, halftone, is_s10, screen, threads, target, nullptr);
}

SearchWork CountSearchWork(Workspace& ws, const uint8_t* source, int32_t w, int32_t h, int halftone,
                           int is_s10, uint8_t* screen) {
  std::atomic<int64_t> work_sum[2] = {0, 0};
  EncodeWithTables(ws, source, w, h, halftone, is_s10, screen, 1, 0, work_sum);
  return SearchWork{work_sum[0].load(), work_sum[1].load()};
}

int64_t ConvertPictureFast(Workspace& ws, uint8_t* source, int32_t w, int32_t h, int halftone,
                           int is_s10, int y_mask, uint8_t* screen, int threads, int64_t target) {
  std::memset(screen, 0, SCREEN_BUFFER_SIZE);
  FastTables* const tables = &TablesOf(ws);
  const int64_t kernels = target != 0 ? target : BestFastTarget();
  BuildCandidateList(ws);
  BuildFastTableIndex(ws, is_s10, kernels, *tables);
  BuildFlagsOutsidePicture(ws, h);
  bool ready = false;
  RangeTables& ranges = RangesOf(ws, is_s10, y_mask, ready);
  const FastRun run{ws, *tables, ranges, TileScorerFor(kernels), source, w, h, halftone, is_s10, screen};
  // Phase 0: the quantising pass by rows, and the palette rows of each table
  // tile with that tile's thresholds (a tile's rows are its own), and the
  // range tables of the tiles' group. Phase 1: activity and flags by rows,
  // which read the quantised neighbour rows. Phase 2: the blocks, which read
  // all of it.
  std::atomic<int64_t> picture_error{0};
  const int32_t row_tasks = RowTasks(h);
  const int32_t ends[3] = {row_tasks + kTableTasks, 2 * row_tasks + kTableTasks,
                           2 * row_tasks + kTableTasks + h * UnitsPerRow(w)};
  RunPhases(ThreadCount(threads, h), ends, 3, [&](int phase, int32_t i) {
    const int32_t y_begin = std::min(h, i * kRowsPerTask);
    const int32_t y_end = std::min(h, y_begin + kRowsPerTask);
    if (phase == 0 && i < row_tasks) {
      QuantiseSourceRows(ws, source, w, y_begin, y_end);
    } else if (phase == 0) {
      int tiles[16];
      TilesOfGroup(i - row_tasks, tiles);
      for (const int tile : tiles) {
        for (int32_t pos = tile * 16; pos < tile * 16 + 16; ++pos) {
          BuildCandidateRow(ws, tables->candidate_index[pos], y_mask);
        }
        BuildFastTableTiles(ws, *tables, tile, tile + 1);
      }
      if (!ready) BuildRangeGroup(ws, *tables, i - row_tasks, ranges);
    } else if (phase == 1) {
      ComputeActivityRows(ws, w, h, y_begin, y_end);
      BuildSmoothnessFlagRows(ws, w, is_s10, y_begin, y_end);
    } else {
      EncodeTask(run, i, picture_error, nullptr);
    }
  });
  ranges.is_s10 = is_s10;
  ranges.y_mask = y_mask;
  return picture_error.load();
}

}  // namespace orvan
