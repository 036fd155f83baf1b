// Writes the range tables of both screen modes (SCREEN 12, then SCREEN 10)
// into one file, for the programs to carry in their read-only data:
//   make_range_tables OUT
#include <cstdio>
#include <memory>

#include "analysis/source_image.h"
#include "encoder/level_thresholds.h"
#include "encoder/palette.h"
#include "encoder/range_tables.h"

namespace {

bool WriteTables(std::FILE* out) {
  auto ws = std::make_unique<orvan::Workspace>();
  auto tables = std::make_unique<orvan::FastTables>();
  auto ranges = std::make_unique<orvan::RangeTables>();
  orvan::BuildColourTables(*ws);
  for (const int is_s10 : {0, 1}) {
    const int y_mask = 31 - is_s10;
    orvan::BuildCandidatePalette(*ws, {.is_s10 = is_s10, .y_mask = y_mask});
    orvan::BuildFastTables(*ws, is_s10, 0, *tables);
    orvan::BuildRangeTables(*ws, *tables, y_mask, *ranges);
    if (std::fwrite(ranges.get(), sizeof(orvan::RangeTables), 1, out) != 1) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_range_tables OUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = WriteTables(out);
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
