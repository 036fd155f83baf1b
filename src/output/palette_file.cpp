#include "output/palette_file.h"

#include <vector>

#include "format/screen_format.h"

namespace orvan {

std::string PaletteFilePath(std::string_view image_path, const PathRules& rules) {
  const size_t base = NameStart(image_path, rules);
  const size_t dot = image_path.rfind('.');
  // A dot that starts the name begins no extension.
  const bool has_extension = dot != std::string_view::npos && dot > base;
  std::string path(image_path.substr(0, has_extension ? dot : image_path.size()));
  path += ".pal";
  return path;
}

Status SavePaletteFile(const ScreenPalette& palette, std::string_view path, const WriteStrategy& strategy) {
  uint8_t file[kPaletteFileLength];
  WritePaletteFile(palette, file);
  return WriteWholeFileWith(file, kPaletteFileLength, path, strategy);
}

Status SaveWholeImage(const uint8_t* screen, int32_t h, const ScreenPalette& palette, std::string_view path,
                          const WriteStrategy& strategy) {
  std::vector<uint8_t> file(kWholeImageLength);
  WriteWholeImage(screen + kHeaderSize, h, palette, file.data());
  return WriteWholeFileWith(file.data(), kWholeImageLength, path, strategy);
}

}  // namespace orvan
