// The palette that travels with a SCREEN 10 image whose dots show palette
// colours: NAME.pal beside the image (a BSAVE file of BASIC's palette table,
// loaded with BLOAD"NAME.PAL",S:COLOR=RESTORE), or the image itself as one
// BSAVE file of video memory up to that table.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/screen_palette.h"
#include "platform/file_access.h"
#include "platform/file_access_internal.h"

namespace orvan {

// Writes the palette file (kPaletteFileLength bytes) as `strategy` says.
Status SavePaletteFile(const ScreenPalette& palette, std::string_view path,
                       const WriteStrategy& strategy);

// Writes the h lines of `screen` (a conversion's buffer, header room first)
// and the palette as one whole image (kWholeImageLength bytes).
Status SaveWholeImage(const uint8_t* screen, int32_t h, const ScreenPalette& palette,
                      std::string_view path, const WriteStrategy& strategy);

}  // namespace orvan
