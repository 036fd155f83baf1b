// The plain search of the best-quality encoder, which the vector search is
// checked against: every candidate scored in full, in JKList order.
#pragma once

#include "encoder/best/best_rule.h"

namespace orvan {

// The JKList position of the first candidate of least total.
int SearchBlockBestPlain(const BestTables& tables, const BestBlock& block,
                         const BestSettings& settings);

}  // namespace orvan
