// A build without range tables of its own (one that cannot run its tools
// where it is built, and the tool that writes them): the first run in each
// screen mode builds them.
#include "encoder/range_tables.h"

namespace orvan {

const RangeTables* PrebuiltRangeTables(int /*is_s10*/, int /*y_mask*/) { return nullptr; }

}  // namespace orvan
