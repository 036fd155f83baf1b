// The range tables of both screen modes, as the build's own tool wrote them
// (SCREEN 12 first), in the program's read-only data: a run maps the pages it
// reads from the program file instead of building 3.6 MB of tables on every
// start.
#include <cstddef>
#include <cstdint>

#include "encoder/range_tables.h"

extern "C" const orvan::RangeTables orvan_prebuilt_range_tables[];
extern "C" const unsigned char orvan_prebuilt_range_tables_end[];

asm(R"(
  .section .rodata
  .balign 64
  .globl orvan_prebuilt_range_tables
  .hidden orvan_prebuilt_range_tables
  .type orvan_prebuilt_range_tables, @object
orvan_prebuilt_range_tables:
  .incbin ")" ORVAN_RANGE_TABLES_FILE R"("
  .size orvan_prebuilt_range_tables, . - orvan_prebuilt_range_tables
  .globl orvan_prebuilt_range_tables_end
  .hidden orvan_prebuilt_range_tables_end
orvan_prebuilt_range_tables_end:
  .previous
)");

namespace orvan {

const RangeTables* PrebuiltRangeTables(int is_s10, int y_mask) {
  // A file of another length was written for another layout: it is not
  // read at all.
  const auto* begin = reinterpret_cast<const unsigned char*>(orvan_prebuilt_range_tables);
  if (orvan_prebuilt_range_tables_end - begin != static_cast<ptrdiff_t>(2 * sizeof(RangeTables))) return nullptr;
  const RangeTables& tables = orvan_prebuilt_range_tables[is_s10 != 0 ? 1 : 0];
  return tables.is_s10 == is_s10 && tables.y_mask == y_mask ? &tables : nullptr;
}

}  // namespace orvan
