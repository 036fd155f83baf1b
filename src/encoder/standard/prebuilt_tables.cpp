// The fast encoder's tables of both screen modes, as the build's own tool
// wrote them (SCREEN 12 first), in the program's read-only data: a run maps
// the pages it reads from the program file instead of building and clearing
// some 6 MB of tables on every start.
#include <cstddef>

#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/range_tables.h"

extern "C" const orvan::RangeTables orvan_carried_range_tables[];
extern "C" const unsigned char orvan_carried_range_tables_end[];
extern "C" const orvan::FastTables orvan_carried_level_tables[];
extern "C" const unsigned char orvan_carried_level_tables_end[];

#define ORVAN_CARRIED(name, file)    \
  "  .section .rodata\n"             \
  "  .balign 64\n"                   \
  "  .globl " name                   \
  "\n"                               \
  "  .hidden " name                  \
  "\n"                               \
  "  .type " name ", @object\n" name \
  ":\n"                              \
  "  .incbin \"" file                \
  "\"\n"                             \
  "  .size " name ", . - " name      \
  "\n"                               \
  "  .globl " name                   \
  "_end\n"                           \
  "  .hidden " name "_end\n" name    \
  "_end:\n"                          \
  "  .previous\n"

asm(ORVAN_CARRIED("orvan_carried_range_tables", ORVAN_RANGE_TABLES_FILE)
        ORVAN_CARRIED("orvan_carried_level_tables", ORVAN_LEVEL_TABLES_FILE));

namespace orvan {
namespace {

// The table of the mode among the two in [begin, end), or null. A file of
// another length was written for another layout: it is not read at all.
template <class Tables>
const Tables* CarriedTables(const Tables* begin, const unsigned char* end, ScreenMode screen) {
  if (end - reinterpret_cast<const unsigned char*>(begin) !=
      static_cast<ptrdiff_t>(2 * sizeof(Tables))) {
    return nullptr;
  }
  const Tables& tables = begin[ModeIndex(screen)];
  return tables.screen == screen ? &tables : nullptr;
}

}  // namespace

const RangeTables* PrebuiltRangeTables(ScreenMode screen) {
  return CarriedTables(orvan_carried_range_tables, orvan_carried_range_tables_end, screen);
}

const FastTables* PrebuiltFastTables(ScreenMode screen) {
  return CarriedTables(orvan_carried_level_tables, orvan_carried_level_tables_end, screen);
}

}  // namespace orvan
