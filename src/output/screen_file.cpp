#include "output/screen_file.h"

#include "format/path_text.h"
#include "format/screen_format.h"

namespace orvan {

void FillBsaveHeader(uint8_t* screen, int32_t h) {
  const int32_t end_address = kLineBytes * h - 1;
  screen[0] = kBsaveTypeByte;
  screen[3] = static_cast<uint8_t>(end_address & 0xFF);
  screen[4] = static_cast<uint8_t>((end_address >> 8) & 0xFF);
}

std::string MakeScreenImageName(std::string_view source_path, ScreenMode screen_mode) {
  std::string name(source_path.substr(0, source_path.size() >= 3 ? source_path.size() - 3 : 0));
  name += screen_mode == ScreenMode::kScreen10 ? "s10" : "s12";
  return name;
}

std::string ScreenImagePath(std::string_view source_path, ScreenMode screen_mode,
                            std::string_view output_dir, const PathRules& rules) {
  std::string name;
  const size_t base = NameStart(source_path, rules);
  if (HasBmpSuffix(source_path)) {
    name = MakeScreenImageName(source_path, screen_mode);
  } else {
    const size_t dot = source_path.rfind('.');
    // A dot that starts the name (".profile") begins no extension.
    const bool has_extension = dot != std::string_view::npos && dot > base;
    name = std::string(source_path.substr(0, has_extension ? dot : source_path.size()));
    name += screen_mode == ScreenMode::kScreen10 ? ".s10" : ".s12";
  }
  if (output_dir.empty()) return name;
  std::string path(output_dir);
  // A folder that already ends in a separator, or a drive alone ("D:", its
  // current folder), takes the name as it is.
  if (NameStart(path, rules) != path.size()) path += rules.separators.front();
  path += name.substr(base);
  return path;
}

int32_t ScreenImageLength(int32_t h, int bsave_header) {
  return kLineBytes * h + (bsave_header != 0 ? kHeaderSize : 0);
}

}  // namespace orvan
