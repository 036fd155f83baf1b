// A build without tables of its own (one that cannot run its tools where it
// is built, and the tool that writes them): the runs build them.
#include "encoder/standard/level_thresholds.h"
#include "encoder/standard/range_tables.h"

namespace orvan {

const RangeTables* PrebuiltRangeTables(int /*is_s10*/, int /*y_mask*/) { return nullptr; }
const FastTables* PrebuiltFastTables(int /*is_s10*/, int /*y_mask*/) { return nullptr; }

}  // namespace orvan
