// The working memory of one conversion: planes, run tables and the buffer
// registry. The caller owns a Workspace and reuses it from run to run; two
// conversions on two threads need two workspaces and never touch each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/screen_format.h"
#include "platform/buffer_registry.h"
#include "platform/large_memory.h"

namespace orvan {

inline constexpr int kCandidateCount = 4096;
inline constexpr int kLevelCount = 32;

// Channel indices of the rows of LumaTable and SquareTable (red, green, blue).
inline constexpr int kRed = 0;
inline constexpr int kGreen = 1;
inline constexpr int kBlue = 2;

struct PaletteEntry {
  int32_t luma;
  int32_t r;
  int32_t g;
  int32_t b;
};

struct JKPair {
  int32_t j;
  int32_t k;
};

struct FastTables;
struct RangeTables;
struct BestTables;

// Free the fast encoder's tables, whose types only the encoder knows.
struct FastTablesDeleter {
  void operator()(FastTables* tables) const noexcept;
};
struct RangeTablesDeleter {
  void operator()(RangeTables* tables) const noexcept;
};
struct BestTablesDeleter {
  void operator()(BestTables* tables) const noexcept;
};

// Everything a run reads and writes besides its two registry buffers.
// About 3.9 MB: allocate it once (std::make_unique<Workspace>() zeroes it).
struct Workspace {
  // Planes: rows in file order (row 0 is the bottom line of the picture).
  int32_t PixelPlane[kMaxHeight][kMaxWidth][4];  // blue, green, red, activity
  int32_t LumaPlane[kMaxHeight][kMaxWidth];
  int32_t WeightPlane[kMaxHeight][kMaxWidth];
  int32_t SmoothnessFlags[256][512];  // flag of (y, x) at [y + 1][x + 1]; 1 = busy
  PaletteEntry CandidatePalette[kCandidateCount][kLevelCount];

  // Run tables, rebuilt by every run after the picture is accepted.
  int32_t QuantTable[256];
  int32_t LumaTable[3][256];    // rows red, green, blue
  int32_t SquareTable[3][512];  // element d + 256, rows red, green, blue
  JKPair JKList[kCandidateCount];

  BufferRegistry Registry;

  // The fast encoder's run tables (about 2 MB), where the program carries
  // none of its own (a cross build): made by its first run and rebuilt in
  // place by a later one only for another screen mode or instruction set.
  std::unique_ptr<FastTables, FastTablesDeleter> FastLevelTables;
  // What FastLevelTables holds complete, if anything yet.
  struct {
    bool complete = false;
    ScreenMode screen = ScreenMode::kScreen12;
    int64_t instruction_set = 0;
  } FastLevelTablesHeld;
  // Its range tables (about 3.6 MB each), which depend on the screen mode
  // only, where the program carries none of its own (a cross build): made by
  // the first run in each mode (SCREEN 12, SCREEN 10) and kept.
  std::unique_ptr<RangeTables, RangeTablesDeleter> FastRangeTables[2];
  // The best-quality encoder's tables and diffusion plane (about 3 MB), made
  // by its first run.
  std::unique_ptr<BestTables, BestTablesDeleter> BestScratch;

  // In huge pages where the system offers them (see AllocateLarge).
  static void* operator new(size_t bytes) { return AllocateLarge(bytes); }
  static void operator delete(void* block) noexcept { ReleaseLarge(block); }
};

}  // namespace orvan
