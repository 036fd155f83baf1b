// Local contrast of every pixel, its error weight and its smooth/busy flag.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "core/workspace.h"

namespace orvan {

// Writes PixelPlane[..][..][3] (activity 32..255) and WeightPlane (64..287).
void ComputeActivity(Workspace& ws, PictureSize size);

// The same for rows y_begin .. y_end - 1 only. A row reads the quantised
// colours of its neighbour rows and writes nothing they read, so threads may
// share the rows out once the quantising pass is done.
void ComputeActivityRows(Workspace& ws, PictureSize size, int32_t y_begin, int32_t y_end);

// Resets the whole flag grid to busy, then flags each picture pixel smooth
// (0) when its activity is below 128 (SCREEN 12) or 192 (SCREEN 10).
void BuildSmoothnessFlags(Workspace& ws, PictureSize size, const ConversionOptions& options);

// BuildSmoothnessFlags in parts, for threads to share: the grid rows above
// and below the picture, and the grid rows of picture rows y_begin ..
// y_end - 1 (whose activity must be known). Together they write the whole
// grid.
void BuildFlagsOutsidePicture(Workspace& ws, PictureSize size);
void BuildSmoothnessFlagRows(Workspace& ws, PictureSize size, const ConversionOptions& options,
                             int32_t y_begin, int32_t y_end);

}  // namespace orvan
