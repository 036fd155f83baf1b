// A build without tables of its own (one that cannot run its tools where it
// is built, and the tool that writes them): the runs build them.
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/range_tables.h"

namespace orvan {

const RangeTables* PrebuiltRangeTables(ScreenMode /*screen*/) { return nullptr; }
const FastTables* PrebuiltFastTables(ScreenMode /*screen*/) { return nullptr; }

}  // namespace orvan
