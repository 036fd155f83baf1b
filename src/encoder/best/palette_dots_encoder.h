// The palette-dots encoder: the best-quality rule in SCREEN 10 with a dot's
// attribute bit in use (see palette_dots_rule.h). It fits 15 palette
// entries to the picture, then encodes it with them.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "core/workspace.h"
#include "format/screen_format.h"
#include "format/screen_palette.h"

namespace orvan {

// Encodes the picture `source` (a whole accepted BMP file, not quantised) in
// SCREEN 10, whatever options.screen says (the attribute bit is SCREEN 10's
// alone), into `screen` (cleared first) with encoder.best's weights and
// strength; *palette gets the fitted palette (entry 0 and the entries not
// used black). Returns the sum of the kept block totals. The palette is the
// same for every thread count, and so are the bytes; EncoderKind::kReference
// gives both by plain searches instead of the vector ones and the fit's
// shortcuts. Needs the run's colour tables.
int64_t EncodePicturePaletteDots(Workspace& ws, const uint8_t* source, PictureSize size,
                                 const ConversionOptions& options, const EncoderSettings& encoder,
                                 ScreenBuffer screen, ScreenPalette* palette);

}  // namespace orvan
