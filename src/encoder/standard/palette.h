// The 4096 chroma pairs in search order and the 32 colours of each.
#pragma once

#include "core/options.h"
#include "core/workspace.h"

namespace orvan {

// The (J, K) pair of candidate index c: coarse lattice first, K fastest.
JKPair CandidatePair(int c);

// Fills JKList and CandidatePalette for the run's screen mode (SCREEN 10
// shows the even lumas only).
void BuildCandidatePalette(Workspace& ws, const ConversionOptions& options);

// The two halves of it: JKList, then the 32 colours of candidate c (which
// reads only JKList[c] and LumaTable), so that threads can share the rows.
void BuildCandidateList(Workspace& ws);
void BuildCandidateRow(Workspace& ws, int c, const ConversionOptions& options);

}  // namespace orvan
