// Writes the fast encoder's tables of both screen modes (SCREEN 12, then
// SCREEN 10) for the programs to carry in their read-only data: the range
// tables into one file, the level tables into another.
//   make_encoder_tables RANGES LEVELS
#include <cstdio>
#include <cstring>
#include <memory>

#include "analysis/source_image.h"
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/palette.h"
#include "encoder/standard/range_tables.h"

namespace {

bool WriteTables(std::FILE* ranges_out, std::FILE* levels_out) {
  auto ws = std::make_unique<orvan::Workspace>();
  auto tables = std::make_unique<orvan::FastTables>();
  auto ranges = std::make_unique<orvan::RangeTables>();
  orvan::BuildColourTables(*ws);
  for (const orvan::ScreenMode screen : orvan::kScreenModes) {
    orvan::BuildCandidatePalette(*ws, {.screen = screen});
    // The gaps between aligned members are written too: cleared, so that
    // every build writes the same bytes.
    std::memset(static_cast<void*>(tables.get()), 0, sizeof(orvan::FastTables));
    orvan::BuildFastTables(*ws, screen, 0, *tables);
    orvan::BuildRangeTables(*ws, *tables, *ranges);
    if (std::fwrite(ranges.get(), sizeof(orvan::RangeTables), 1, ranges_out) != 1 ||
        std::fwrite(tables.get(), sizeof(orvan::FastTables), 1, levels_out) != 1) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_encoder_tables RANGES LEVELS\n");
    return 2;
  }
  std::FILE* ranges_out = std::fopen(argv[1], "wb");
  std::FILE* levels_out = std::fopen(argv[2], "wb");
  const bool written =
      ranges_out != nullptr && levels_out != nullptr && WriteTables(ranges_out, levels_out);
  const bool closed_ranges = ranges_out == nullptr || std::fclose(ranges_out) == 0;
  const bool closed_levels = levels_out == nullptr || std::fclose(levels_out) == 0;
  if (!written || !closed_ranges || !closed_levels) {
    std::perror("make_encoder_tables");
    std::remove(argv[1]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
