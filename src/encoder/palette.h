// The 4096 chroma pairs in search order and the 32 colours of each.
#pragma once

#include "conversion/workspace.h"

namespace orvan {

// The (J, K) pair of candidate index c: coarse lattice first, K fastest.
JKPair CandidatePair(int c);

// Fills JKList and CandidatePalette for the run's y_mask (31 or 30).
void BuildCandidatePalette(Workspace& ws, int y_mask);

}  // namespace orvan
