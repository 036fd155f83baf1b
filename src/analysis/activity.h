// Local contrast of every pixel, its error weight and its smooth/busy flag.
#pragma once

#include <cstdint>

#include "conversion/workspace.h"

namespace orvan {

// Writes PixelPlane[..][..][3] (activity 32..255) and WeightPlane (64..287).
void ComputeActivity(Workspace& ws, int32_t w, int32_t h);

// Resets the whole flag grid to busy, then flags each picture pixel smooth
// (0) when its activity is below 128 (SCREEN 12) or 192 (SCREEN 10).
void BuildSmoothnessFlags(Workspace& ws, int32_t w, int32_t h, int is_s10);

}  // namespace orvan
