/*
 * Builds a palette file or a whole image completely in memory, then passes the bytes to
 * WriteWholeFileWith in one call and returns its status.
 */
#include "output/palette_file.h"

#include <vector>

#include "format/screen_format.h"

namespace orvan {

Status SavePaletteFile(const ScreenPalette& palette, std::string_view path,
                       const WriteStrategy& strategy) {
  uint8_t file[kPaletteFileLength];
  WritePaletteFile(palette, file);
  return WriteWholeFileWith(file, kPaletteFileLength, path, strategy);
}

Status SaveWholeImage(const uint8_t* screen, int32_t h, const ScreenPalette& palette,
                      std::string_view path, const WriteStrategy& strategy) {
  std::vector<uint8_t> file(kWholeImageLength);
  // The picture's lines begin after the header room, so that is skipped.
  WriteWholeImage(screen + kHeaderSize, h, palette, file.data());
  return WriteWholeFileWith(file.data(), kWholeImageLength, path, strategy);
}

}  // namespace orvan
