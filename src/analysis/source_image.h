// The colour tables and the quantising pixel pass over an accepted picture.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "core/workspace.h"
#include "format/accepted_bmp.h"

namespace orvan {

void BuildColourTables(Workspace& ws);

// Rewrites the pixel bytes in place with their quantised values and fills
// PixelPlane channels 0..2 and LumaPlane.
void QuantiseSourcePixels(Workspace& ws, uint8_t* source, PictureSize size);

// The same for file rows y_begin .. y_end - 1; rows are independent.
void QuantiseSourceRows(Workspace& ws, uint8_t* source, PictureSize size, int32_t y_begin,
                        int32_t y_end);

}  // namespace orvan
