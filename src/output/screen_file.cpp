#include "output/screen_file.h"

#include <cstring>

#include "format/path_text.h"
#include "format/screen_format.h"

namespace orvan {

// Sets only bytes 0, 3 and 4, so the caller must have zeroed the other header bytes. For h = 212
// the end address is 54271, stored as 0xFF, 0xD3.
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

std::string PageImagePath(std::string_view image_path, int page) {
  // Every image path ends in ".s12" or ".s10".
  const size_t extension = image_path.size() - 4;
  std::string path(image_path.substr(0, extension));
  path += page == 0 ? "-0" : "-1";
  path += image_path.substr(extension);
  return path;
}

int32_t SplitFramePage(const uint8_t* frame, int32_t h, int page, uint8_t* page_screen) {
  const int32_t lines = PageLines(h, page);
  // The header's start and execution addresses are 0.
  std::memset(page_screen, 0, kHeaderSize);
  for (int32_t line = 0; line < lines; ++line) {
    std::memcpy(page_screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * line,
                frame + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * (2 * line + page),
                kLineBytes);
  }
  FillBsaveHeader(page_screen, lines);
  return lines;
}

int32_t ScreenImageLength(int32_t h, int bsave_header) {
  return kLineBytes * h + (bsave_header != 0 ? kHeaderSize : 0);
}

}  // namespace orvan
