// The working memory of one conversion: planes, run tables and the buffer
// registry. The caller owns a Workspace and reuses it from run to run; two
// conversions on two threads need two workspaces and never touch each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// The columns of a row of SmoothnessFlags: a busy column each side of the
// picture's and room to spare.
inline constexpr int kFlagColumns = 512;

// The rows of the planes for pictures of up to `Lines` lines; `FlagRows`
// rows of flags, one above the picture and at least one below.
template <int32_t Lines, int32_t FlagRows>
struct PlaneRows {
  static_assert(FlagRows >= Lines + 2);
  static constexpr int32_t kFlagRows = FlagRows;
  int32_t Pixel[Lines][kMaxWidth][4];
  int32_t Luma[Lines][kMaxWidth];
  int32_t Weight[Lines][kMaxWidth];
  int32_t Flags[FlagRows][kFlagColumns];
};
using ScreenPlaneRows = PlaneRows<kMaxHeight, 256>;
using FramePlaneRows = PlaneRows<kMaxFrameLines, kMaxFrameLines + 2>;

// Destroys and releases an object placed in a block of AllocateLarge.
template <class T>
struct LargeDeleter {
  void operator()(T* object) const noexcept {
    object->~T();
    ReleaseLarge(object);
  }
};
template <class T>
using LargePtr = std::unique_ptr<T, LargeDeleter<T>>;
// A T, cleared, in huge pages where the system offers them.
template <class T>
LargePtr<T> MakeLarge() {
  return LargePtr<T>(new (AllocateLarge(sizeof(T))) T());
}

// Everything a run reads and writes besides its two registry buffers.
// About 3.9 MB: allocate it once (std::make_unique<Workspace>() zeroes it).
struct Workspace {
  Workspace() = default;
  // The planes point into the workspace itself.
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  // The rows of a screen's picture, held here; those of a taller frame are
  // made by the first run of one (about 3.5 MB) and kept, so that neither
  // the size of a workspace nor the planes of a screen's run change.
  ScreenPlaneRows ScreenRows;
  LargePtr<FramePlaneRows> FrameRows;

  // Planes: rows in file order (row 0 is the bottom line of the picture).
  // They point at ScreenRows, or at FrameRows after UsePlanesFor a frame.
  int32_t (*PixelPlane)[kMaxWidth][4] = ScreenRows.Pixel;  // blue, green, red, activity
  int32_t (*LumaPlane)[kMaxWidth] = ScreenRows.Luma;
  int32_t (*WeightPlane)[kMaxWidth] = ScreenRows.Weight;
  int32_t (*SmoothnessFlags)[kFlagColumns] =
      ScreenRows.Flags;  // flag of (y, x) at [y + 1][x + 1]; 1 = busy
  int32_t SmoothnessFlagRows = ScreenPlaneRows::kFlagRows;

  // Points the planes at rows enough for a picture of h lines; throws
  // std::bad_alloc when a frame's cannot be had.
  void UsePlanesFor(int32_t h) {
    if (h <= kMaxHeight) {
      PointPlanesAt(ScreenRows);
      return;
    }
    if (!FrameRows) FrameRows = MakeLarge<FramePlaneRows>();
    PointPlanesAt(*FrameRows);
  }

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

 private:
  template <class Rows>
  void PointPlanesAt(Rows& rows) {
    PixelPlane = rows.Pixel;
    LumaPlane = rows.Luma;
    WeightPlane = rows.Weight;
    SmoothnessFlags = rows.Flags;
    SmoothnessFlagRows = Rows::kFlagRows;
  }
};

}  // namespace orvan
