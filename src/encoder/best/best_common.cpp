/*
 * Supplies the steps around the search of a block: filling the tables, reading dots with the
 * errors that reach them, seeding the search, passing errors on and pacing the lines. For each
 * block the encoder gathers, searches and scores, then diffuses the errors into the shared
 * incoming plane and only then reports the block finished. The line below reads that plane, so the
 * report has to come last.
 */
#include "encoder/best/best_common.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "encoder/standard/palette.h"
#include "format/accepted_bmp.h"
#include "platform/large_memory.h"

namespace orvan {
namespace {

// The pair of the block's mean target, by the forward YJK transform on 5-bit
// values; it is only where the search starts.
void SeedPair(BestSearchBlock& search) {
  int32_t sum[3] = {0, 0, 0};
  for (const auto& target : search.target) {
    for (int ch = 0; ch < 3; ++ch) sum[ch] += target[ch];
  }
  // Four dots of 0..255 sum to at most 1020, and adding half the divisor rounds to nearest: four
  // dots of 255 give (31620 + 510) / 1020 = 31.
  const int32_t r5 = (sum[0] * 31 + 510) / 1020;
  const int32_t g5 = (sum[1] * 31 + 510) / 1020;
  const int32_t b5 = (sum[2] * 31 + 510) / 1020;
  // Pure red (31, 0, 0) gives y5 = 62 / 8 = 7, so j = 24 and k = -7.
  const int32_t y5 = (4 * b5 + 2 * r5 + g5) / 8;
  search.seed_j = std::clamp(r5 - y5, -32, 31);
  search.seed_k = std::clamp(g5 - y5, -32, 31);
}

}  // namespace

void BestTablesDeleter::operator()(BestTables* tables) const noexcept {
  tables->~BestTables();
  ReleaseLarge(tables);
}

// One thread fills the tables in 2 MB pages, a fault each. Several threads
// fill different parts of them at once, and in a 2 MB page each waits for
// the one that clears it: on 15 threads the candidates' colours took about
// 1 ms in 4 KB pages and 1 to 5 ms in 2 MB pages.
BestTables& BestTablesOf(Workspace& ws, int threads) {
  // The thread count of the first run settles the page size; later runs reuse the same block.
  if (!ws.BestScratch) {
    void* block =
        AllocateLarge(sizeof(BestTables), threads > 1 ? LargePages::kSmall : LargePages::kHuge);
    ws.BestScratch.reset(new (block) BestTables);
  }
  return *ws.BestScratch;
}

std::array<Phase, 4> BestTablePhases(Workspace& ws, const ConversionOptions& options,
                                     const BestSettings& settings, BestTables& tables, int32_t h) {
  return {{
      {kBestTableTasks,
       [&ws, &options, &settings, &tables, h](int32_t i) {
         const int c_begin = i * (kCandidateCount / kBestTableTasks);
         const int c_end = c_begin + kCandidateCount / kBestTableTasks;
         for (int c = c_begin; c < c_end; ++c) BuildCandidateRow(ws, c, options);
         BuildBestCandidates(ws, options.screen, settings, tables, c_begin, c_end);
         for (int32_t line = i * (h + 1) / kBestTableTasks;
              line < (i + 1) * (h + 1) / kBestTableTasks; ++line) {
           std::memset(tables.incoming[line], 0, sizeof tables.incoming[line]);
         }
       }},
      {1, [&tables, &settings](int32_t) { BuildBestLevelTables(tables, settings); }},
      {kBestTableTasks,
       [&tables, &settings](int32_t i) {
         BuildBestMinimumRows(tables, settings, i * (256 / kBestTableTasks),
                              (i + 1) * (256 / kBestTableTasks));
       }},
      {1, [&tables](int32_t) { BuildBestTileSpans(tables); }},
  }};
}

BestSearchBlock SearchBlockOf(const BestTables& tables, const BestBlock& block,
                              const BestSettings& settings, int left_c, int up_c) {
  BestSearchBlock search;
  if (left_c >= 0) {
    search.seed_left = 1;
    search.left_j = tables.j_of[left_c];
    search.left_k = tables.k_of[left_c];
  }
  // When both neighbours kept the same candidate, a second seed would only start from the same
  // pair again.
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
  // Reads search.target, so it must follow the loop that fills it.
  SeedPair(search);
  return search;
}

void GatherBestBlock(const BestTables& tables, const uint8_t* source, int32_t w, int32_t h,
                     int32_t line, int32_t x0, BestBlock& block) {
  const uint8_t* dot = source + kPixelOffset + 3 * (static_cast<size_t>(w) * (h - 1 - line) + x0);
  for (int p = 0; p < 4; ++p, dot += 3) {
    block.source[p][0] = dot[2];
    block.source[p][1] = dot[1];
    block.source[p][2] = dot[0];
    // Columns are shifted by one so that the leftmost dot can pass its share down and left, into
    // column 0, without a test.
    for (int ch = 0; ch < 3; ++ch) block.incoming[p][ch] = tables.incoming[line][x0 + p + 1][ch];
  }
}

void DiffuseBlock(BestTables& tables, int32_t line, int32_t x0, const int32_t (&error)[4][3],
                  int32_t dither) {
  if (dither == 0) return;
  for (int ch = 0; ch < 3; ++ch) {
    // Nothing is divided here, so the plane holds 1/4096 steps (16 * 256): an error of 16 at
    // dither 128 adds 14336, which is 3.5 levels.
    tables.incoming[line][x0 + 5][ch] += error[3][ch] * 7 * dither;
    for (int p = 0; p < 4; ++p) {
      const int32_t e = error[p][ch] * dither;
      const int32_t column = x0 + p + 1;
      // The shares reach one dot past the block on both sides, so a block below needs the one
      // above and to its right finished as well.
      tables.incoming[line + 1][column - 1][ch] += 3 * e;
      tables.incoming[line + 1][column][ch] += 5 * e;
      tables.incoming[line + 1][column + 1][ch] += e;
    }
  }
}

void Wavefront::WaitFor(int32_t line, int32_t needed) {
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

void Wavefront::Finished(int32_t line, int32_t blocks) {
  lines[line].blocks.store(blocks);
  if (lines[line].sleepers.load() > 0) {
    // A waiter holds the mutex from testing the progress until it sleeps; passing through the
    // mutex makes sure the notification cannot fall between the two.
    mutex.lock();
    mutex.unlock();
    advanced[line].notify_all();
  }
}

}  // namespace orvan
