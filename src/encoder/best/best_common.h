// What the best-quality encoders share: their tables and the schedule's
// steps that fill them, the vector search of a block with its seeds, and
// along the picture's lines a block's dots and the errors diffused into
// them, the errors passed on, and the lines' progress, which lets the lines
// run on several threads while each block still sees every error that
// reaches it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/options.h"
#include "core/workspace.h"
#include "encoder/best/best_rule.h"
#include "encoder/kernels/best_kernels.h"
#include "format/screen_format.h"
#include "platform/phase_runner.h"

namespace orvan {

// The workspace's tables, made by the first run that needs them.
BestTables& BestTablesOf(Workspace& ws, int threads);

// Enough tasks for the table steps that threads which join late still find
// some left, and each long enough to outweigh taking it.
inline constexpr int32_t kBestTableTasks = 32;

// The steps of a schedule that fill the tables for the run's screen mode
// and settings: the candidates' colours (and the diffused errors of h + 1
// lines cleared), the colours by offsets, the level tables, the tiles'
// spans. Each refers to the arguments, which outlive the schedule.
std::array<Phase, 4> BestTablePhases(Workspace& ws, const ConversionOptions& options,
                                     const BestSettings& settings, BestTables& tables, int32_t h);

// The block as the vector search takes it, its targets diffused (without
// the carry inside the block), the search starting from the pairs kept to
// its left and above (-1: none) and from its mean colour's.
BestSearchBlock SearchBlockOf(const BestTables& tables, const BestBlock& block,
                              const BestSettings& settings, int left_c, int up_c);

// Screen line `line` is file row h - 1 - line: the picture is walked from
// its top line down, the way the errors flow.
void GatherBestBlock(const BestTables& tables, const uint8_t* source, int32_t w, int32_t h,
                     int32_t line, int32_t x0, BestBlock& block);

// The kept errors go on: 7/16 to the right (inside the block the scoring has
// carried it already), 3/16, 5/16 and 1/16 to the three dots below.
void DiffuseBlock(BestTables& tables, int32_t line, int32_t x0, const int32_t (&error)[4][3],
                  int32_t dither);

// The lines' progress, and where a line that has caught up with the one
// above sleeps. A block takes some microseconds, about as long as a thread
// takes to fall asleep and wake up again: so a waiting line first spins a
// while. Sleeping goes through a mutex and a condition variable, not the
// atomic's own wait, which some standard libraries (mingw's) emulate in a
// way that can miss a wake-up.
// Each line's counters have a cache line of their own: the thread of the
// line below reads them while the one of the next line writes its own.
struct alignas(64) LineProgress {
  std::atomic<int32_t> blocks{0};    // blocks finished
  std::atomic<int32_t> sleepers{0};  // lines below asleep on this one
};

struct Wavefront {
  LineProgress lines[kMaxFrameLines];
  std::condition_variable advanced[kMaxFrameLines];
  std::mutex mutex;

  // Until line `line` has finished `needed` blocks.
  void WaitFor(int32_t line, int32_t needed);
  // Both this store and the waiter's count are sequentially consistent: a
  // waiter either sees the new progress or is counted here.
  void Finished(int32_t line, int32_t blocks);
};

}  // namespace orvan
