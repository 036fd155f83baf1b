#include <algorithm>

#include "format/screen_format.h"
#include "format/screen_palette.h"
#include "msx/msx_media.h"

namespace orvan {
namespace {

// The execution address stays 0: BLOAD ,S never runs the file.
std::vector<uint8_t> BsaveHeader(int32_t start, int32_t end, size_t bytes) {
  std::vector<uint8_t> file(kHeaderSize + bytes, 0);
  file[0] = static_cast<uint8_t>(kBsaveTypeByte);
  file[1] = static_cast<uint8_t>(start & 0xFF);
  file[2] = static_cast<uint8_t>(start >> 8);
  file[3] = static_cast<uint8_t>(end & 0xFF);
  file[4] = static_cast<uint8_t>(end >> 8);
  return file;
}

}  // namespace

std::vector<uint8_t> BsaveFile(const MediaPicture& picture) {
  if (picture.palette_in_image && picture.palette) {
    std::vector<uint8_t> file =
        BsaveHeader(0, kWholeImageEnd, static_cast<size_t>(kWholeImageEnd) + 1);
    std::copy(picture.data.begin(), picture.data.end(), file.begin() + kHeaderSize);
    std::copy(picture.palette->begin(), picture.palette->end(),
              file.begin() + kHeaderSize + kPaletteTableAddress);
    return file;
  }
  std::vector<uint8_t> file = BsaveHeader(0, picture.lines * kLineBytes - 1, picture.data.size());
  std::copy(picture.data.begin(), picture.data.end(), file.begin() + kHeaderSize);
  return file;
}

std::vector<uint8_t> PaletteBsaveFile(const MediaPalette& palette) {
  std::vector<uint8_t> file = BsaveHeader(kPaletteTableAddress, kWholeImageEnd, palette.size());
  std::copy(palette.begin(), palette.end(), file.begin() + kHeaderSize);
  return file;
}

namespace {

// BLOAD ,S writes the active page, and COLOR=RESTORE reads the table at
// page 0's FA80H: an interlaced frame's palette is loaded while its page 0
// is the active one, before SET PAGE turns to page 1.
std::string LoadStatements(const SlideshowPicture& picture) {
  std::string text = "CLS:BLOAD\"" + picture.image + "\",S";
  if (!picture.palette.empty()) text += ":BLOAD\"" + picture.palette + "\",S";
  if (!picture.palette.empty() || picture.palette_in_image) text += ":COLOR=RESTORE";
  if (picture.page1.empty()) return text;
  return "SET PAGE 1,0:" + text + ":SET PAGE 1,1:CLS:BLOAD\"" + picture.page1 + "\",S";
}

}  // namespace

std::string SlideshowBasicOf(const std::vector<SlideshowPicture>& pictures,
                             ScreenMode screen_mode) {
  std::string text;
  int number = 10;
  const auto line = [&](const std::string& statements) {
    text += std::to_string(number) + " " + statements + "\r\n";
    number += 10;
  };
  const bool interlaced = !pictures.empty() && !pictures.front().page1.empty();
  // COLOR's background 0 makes CLS clear to black (YJK 0) below a short
  // picture; the default background 4 would clear to a colour. Interlace
  // mode 3 shows pages 0 and 1 on alternate fields while page 1 is shown.
  line(std::string("SCREEN ") + std::to_string(ScreenNumber(screen_mode)) +
       (interlaced ? ",,,,,3" : "") + ":COLOR 15,0,0");
  const int first = number;
  for (const SlideshowPicture& picture : pictures) {
    line(LoadStatements(picture));
    if (pictures.size() > 1) line("A$=INPUT$(1)");
  }
  line(pictures.size() > 1 ? "GOTO " + std::to_string(first) : "GOTO " + std::to_string(number));
  text += '\x1a';
  return text;
}

std::string SlideshowBasic(const std::vector<std::string>& disk_names, ScreenMode screen_mode,
                           bool interlaced) {
  std::vector<SlideshowPicture> pictures;
  const size_t step = interlaced ? 2 : 1;
  for (size_t i = 0; i + step <= disk_names.size(); i += step) {
    SlideshowPicture& picture = pictures.emplace_back();
    picture.image = disk_names[i];
    if (interlaced) picture.page1 = disk_names[i + 1];
  }
  return SlideshowBasicOf(pictures, screen_mode);
}

}  // namespace orvan
