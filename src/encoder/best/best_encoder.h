// The best-quality encoder: beside the standard encoder, not in its place.
// Every dot takes the level of least squared error (with the chosen channel
// weights) against the picture's stored 8-bit colours as the screen shows
// them, every block the chroma pair of least total, with the errors diffused
// from dot to dot; no activity weights, no intermediate-colour pairs.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "core/workspace.h"
#include "encoder/best/best_rule.h"

namespace orvan {

// Encodes the picture `source` (a whole accepted BMP file, not quantised)
// into `screen` (cleared first) with encoder.best's weights and strength and
// returns the sum of the kept block totals. Lines run top first, blocks left
// to right; with diffusion a block waits for its left neighbour and for the
// line above to be two blocks ahead, so encoder.threads threads (0: all
// hardware threads) give the same bytes as one. EncoderKind::kReference
// tries every candidate in turn instead of the vector search (same bytes);
// encoder.instruction_set picks the kernels' as for the fast encoder.
// Needs the run's colour tables.
int64_t EncodePictureBest(Workspace& ws, const uint8_t* source, PictureSize size,
                          const ConversionOptions& options, const EncoderSettings& encoder,
                          ScreenBuffer screen);

}  // namespace orvan
