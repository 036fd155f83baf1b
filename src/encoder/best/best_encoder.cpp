#include "encoder/best/best_encoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "encoder/best/best_reference.h"
#include "encoder/kernels/best_kernels.h"
#include "encoder/kernels/fast_kernels.h"
#include "encoder/standard/block_encoder.h"
#include "encoder/standard/fast_encoder.h"
#include "encoder/standard/palette.h"
#include "format/accepted_bmp.h"
#include "platform/large_memory.h"
#include "platform/phase_runner.h"

namespace orvan {

void BestTablesDeleter::operator()(BestTables* tables) const noexcept {
  tables->~BestTables();
  ReleaseLarge(tables);
}

namespace {

// Screen line `line` is file row h - 1 - line: the picture is walked from
// its top line down, the way the errors flow.
void GatherBestBlock(const BestTables& tables, const uint8_t* source, int32_t w, int32_t h,
                     int32_t line, int32_t x0, BestBlock& block) {
  const uint8_t* dot = source + kPixelOffset + 3 * (static_cast<size_t>(w) * (h - 1 - line) + x0);
  for (int p = 0; p < 4; ++p, dot += 3) {
    block.source[p][0] = dot[2];
    block.source[p][1] = dot[1];
    block.source[p][2] = dot[0];
    for (int ch = 0; ch < 3; ++ch) block.incoming[p][ch] = tables.incoming[line][x0 + p + 1][ch];
  }
}

// The kept errors go on: 7/16 to the right (inside the block the scoring has
// carried it already), 3/16, 5/16 and 1/16 to the three dots below.
void DiffuseBlock(BestTables& tables, int32_t line, int32_t x0, const BestScore& score,
                  int32_t dither) {
  if (dither == 0) return;
  for (int ch = 0; ch < 3; ++ch) {
    tables.incoming[line][x0 + 5][ch] += score.error[3][ch] * 7 * dither;
    for (int p = 0; p < 4; ++p) {
      const int32_t e = score.error[p][ch] * dither;
      const int32_t column = x0 + p + 1;
      tables.incoming[line + 1][column - 1][ch] += 3 * e;
      tables.incoming[line + 1][column][ch] += 5 * e;
      tables.incoming[line + 1][column + 1][ch] += e;
    }
  }
}

// The pair of the block's mean target, by the forward YJK transform on 5-bit
// values; it is only where the search starts.
void SeedPair(BestSearchBlock& search) {
  int32_t sum[3] = {0, 0, 0};
  for (const auto& target : search.target) {
    for (int ch = 0; ch < 3; ++ch) sum[ch] += target[ch];
  }
  const int32_t r5 = (sum[0] * 31 + 510) / 1020;
  const int32_t g5 = (sum[1] * 31 + 510) / 1020;
  const int32_t b5 = (sum[2] * 31 + 510) / 1020;
  const int32_t y5 = (4 * b5 + 2 * r5 + g5) / 8;
  search.seed_j = std::clamp(r5 - y5, -32, 31);
  search.seed_k = std::clamp(g5 - y5, -32, 31);
}

int SearchFast(const BestTables& tables, const BestBlock& block, const BestSettings& settings,
               int64_t instruction_set, int left_c, int up_c) {
  BestSearchBlock search;
  if (left_c >= 0) {
    search.seed_left = 1;
    search.left_j = tables.j_of[left_c];
    search.left_k = tables.k_of[left_c];
  }
  if (up_c >= 0 && up_c != left_c) {
    search.seed_up = 1;
    search.up_j = tables.j_of[up_c];
    search.up_k = tables.k_of[up_c];
  }
  for (int p = 0; p < 4; ++p) {
    for (int ch = 0; ch < 3; ++ch) {
      search.source[p][ch] = block.source[p][ch];
      search.incoming[p][ch] = block.incoming[p][ch];
      search.target[p][ch] = DiffusedTarget(block.source[p][ch], block.incoming[p][ch]);
    }
  }
  search.carried = settings.dither != 0 ? 1 : 0;

  for (int ch = 0; ch < 3; ++ch) search.weight[ch] = settings.weight[ch];
  search.dither = settings.dither;
  SeedPair(search);
  return SearchBlockBest(tables, search, instruction_set).c;
}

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
  LineProgress lines[kMaxHeight];
  std::condition_variable advanced[kMaxHeight];
  std::mutex mutex;

  void WaitFor(int32_t line, int32_t needed) {
    const std::atomic<int32_t>& done = lines[line].blocks;
    for (int spin = 0; spin < 256; ++spin) {
      if (done.load() >= needed) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    std::unique_lock<std::mutex> lock(mutex);
    lines[line].sleepers.fetch_add(1);
    advanced[line].wait(lock, [&]() { return done.load() >= needed; });
    lines[line].sleepers.fetch_sub(1);
  }

  // Both this store and the waiter's count are sequentially consistent: a
  // waiter either sees the new progress or is counted here.
  void Finished(int32_t line, int32_t blocks) {
    lines[line].blocks.store(blocks);
    if (lines[line].sleepers.load() > 0) {
      mutex.lock();
      mutex.unlock();
      advanced[line].notify_all();
    }
  }
};

// Enough tasks for the table steps that threads which join late still find
// some left, and each long enough to outweigh taking it.
constexpr int32_t kTableTasks = 32;

struct LineJob {
  const uint8_t* source;
  int32_t w;
  int32_t h;
  const BestSettings* settings;
  uint8_t* screen;
  bool plain_search;
  int64_t instruction_set;
  Wavefront* wavefront;
};

int64_t EncodeBestLine(BestTables& tables, const LineJob& job, int32_t line) {
  const int32_t blocks = job.w / 4;
  uint8_t* out = job.screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line;
  int64_t line_error = 0;
  BestBlock block;
  BestScore score;
  int c = -1;
  for (int32_t b = 0; b < blocks; ++b) {
    if (line > 0 && job.settings->dither != 0) {
      // The dots of this block take errors from the blocks of the line above
      // up to the next one to the right.
      job.wavefront->WaitFor(line - 1, std::min(blocks, b + 2));
    }
    const int32_t x0 = 4 * b;
    GatherBestBlock(tables, job.source, job.w, job.h, line, x0, block);
    // Without diffusion the line above may not have got this far.
    const int up_c = line > 0 && job.settings->dither != 0 ? tables.kept[line - 1][b] : -1;
    c = job.plain_search ? SearchBlockBestPlain(tables, block, *job.settings)
                         : SearchFast(tables, block, *job.settings, job.instruction_set, c, up_c);
    tables.kept[line][b] = c;
    ScoreBestCandidate(tables, block, c, *job.settings, score);
    PackBlock(score.level, tables.j_of[c], tables.k_of[c], out + x0);
    DiffuseBlock(tables, line, x0, score, job.settings->dither);
    line_error += score.total;
    job.wavefront->Finished(line, b + 1);
  }
  return line_error;
}

// One thread fills the tables in 2 MB pages, a fault each. Several threads
// fill different parts of them at once, and in a 2 MB page each waits for
// the one that clears it: on 15 threads the candidates' colours took about
// 1 ms in 4 KB pages and 1 to 5 ms in 2 MB pages.
BestTables& TablesOf(Workspace& ws, int threads) {
  if (!ws.BestScratch) {
    void* block =
        AllocateLarge(sizeof(BestTables), threads > 1 ? LargePages::kSmall : LargePages::kHuge);
    ws.BestScratch.reset(new (block) BestTables);
  }
  return *ws.BestScratch;
}

}  // namespace

int64_t EncodePictureBest(Workspace& ws, const uint8_t* source, PictureSize size,
                          const ConversionOptions& options, const EncoderSettings& encoder,
                          ScreenBuffer screen) {
  const int32_t w = size.w;
  const int32_t h = size.h;
  const ScreenMode screen_mode = options.screen;
  const BestSettings& settings = encoder.best;
  std::fill(screen.begin(), screen.end(), uint8_t{0});
  const int threads = std::clamp(ResolveThreadCount(encoder.threads), 1, static_cast<int>(h));
  BestTables& tables = TablesOf(ws, threads);
  BuildCandidateList(ws);

  Wavefront wavefront;
  const LineJob job{source,
                    w,
                    h,
                    &settings,
                    screen.data(),
                    encoder.kind == EncoderKind::kReference,
                    ChosenInstructionSet(encoder.instruction_set),
                    &wavefront};
  std::atomic<int64_t> picture_error{0};
  // The candidates' colours (and cleared lines of diffused errors), the
  // colours by offsets, the level tables, the tiles' spans, then the lines.
  // The lines are taken in order, so a line only ever waits for one that is
  // already being encoded.
  const Phase schedule[] = {
      {kTableTasks,
       [&](int32_t i) {
         const int c_begin = i * (kCandidateCount / kTableTasks);
         const int c_end = c_begin + kCandidateCount / kTableTasks;
         for (int c = c_begin; c < c_end; ++c) BuildCandidateRow(ws, c, options);
         BuildBestCandidates(ws, screen_mode, settings, tables, c_begin, c_end);
         for (int32_t line = i * (h + 1) / kTableTasks; line < (i + 1) * (h + 1) / kTableTasks;
              ++line) {
           std::memset(tables.incoming[line], 0, sizeof tables.incoming[line]);
         }
       }},
      {1, [&](int32_t) { BuildBestLevelTables(tables, settings); }},
      {kTableTasks,
       [&](int32_t i) {
         BuildBestMinimumRows(tables, settings, i * (256 / kTableTasks),
                              (i + 1) * (256 / kTableTasks));
       }},
      {1, [&](int32_t) { BuildBestTileSpans(tables); }},
      {h,
       [&](int32_t line) {
         picture_error.fetch_add(EncodeBestLine(tables, job, line), std::memory_order_relaxed);
       }},
  };
  RunSchedule(threads, schedule);
  return picture_error.load();
}

}  // namespace orvan
