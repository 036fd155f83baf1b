// The fast encoder: the same bytes as EncodePicture, from vector kernels over
// the candidates and from all the threads it is given.
#pragma once

#include <cstdint>

#include "conversion/workspace.h"
#include "encoder/bound_search.h"

namespace orvan {

// The number of threads `requested` stands for: all hardware threads for 0
// or less.
int ResolveThreadCount(int requested);

// Same contract and result as EncodePicture (clears the screen buffer, fills
// the picture lines, returns the sum of the kept totals). Rows are shared out
// among `threads` threads (0: all hardware threads); the result does not
// depend on their number. The kernels use the best instruction set of the
// machine, or `target` (one of FastKernelTargets()) when it is not 0. The
// run tables live in the workspace (FastScratch), made on its first run.
int64_t EncodePictureFast(Workspace& ws, const uint8_t* source, int32_t w, int32_t h,
                          int halftone, int is_s10, uint8_t* screen, int threads,
                          int64_t target = 0);

// EncodePictureFast on one thread, returning what the block searches cost
// over the whole picture instead of the sum.
SearchWork CountSearchWork(Workspace& ws, const uint8_t* source, int32_t w, int32_t h, int halftone,
                           int is_s10, uint8_t* screen);

// The stages after the colour tables and the encoding in one, shared among
// `threads` threads: the quantising pass (rewriting `source` in place), the
// activity, the smoothness flags, the candidate palette for `y_mask`, then
// EncodePictureFast. Leaves the workspace, `source` and `screen` as those
// stages run one after the other do and returns the same sum.
int64_t ConvertPictureFast(Workspace& ws, uint8_t* source, int32_t w, int32_t h, int halftone,
                           int is_s10, int y_mask, uint8_t* screen, int threads,
                           int64_t target = 0);

}  // namespace orvan
