#include <algorithm>

#include "format/screen_format.h"
#include "msx/msx_media.h"

namespace orvan {

std::vector<uint8_t> BsaveFile(const MediaPicture& picture) {
  const int32_t end = picture.lines * kLineBytes - 1;
  std::vector<uint8_t> file(kHeaderSize + picture.data.size(), 0);
  file[0] = static_cast<uint8_t>(kBsaveTypeByte);
  file[3] = static_cast<uint8_t>(end & 0xFF);
  file[4] = static_cast<uint8_t>(end >> 8);
  std::copy(picture.data.begin(), picture.data.end(), file.begin() + kHeaderSize);
  return file;
}

std::string SlideshowBasic(const std::vector<std::string>& disk_names, ScreenMode screen_mode,
                           bool interlaced) {
  std::string text;
  int number = 10;
  const auto line = [&](const std::string& statements) {
    text += std::to_string(number) + " " + statements + "\r\n";
    number += 10;
  };
  // COLOR's background 0 makes CLS clear to black (YJK 0) below a short
  // picture; the default background 4 would clear to a colour. Interlace
  // mode 3 shows pages 0 and 1 on alternate fields while page 1 is shown.
  line(std::string("SCREEN ") + std::to_string(ScreenNumber(screen_mode)) +
       (interlaced ? ",,,,,3" : "") + ":COLOR 15,0,0");
  const int first = number;
  const size_t step = interlaced ? 2 : 1;
  const size_t shown = disk_names.size() / step;
  for (size_t i = 0; i + step <= disk_names.size(); i += step) {
    if (interlaced) {
      line("SET PAGE 1,0:CLS:BLOAD\"" + disk_names[i] + "\",S:SET PAGE 1,1:CLS:BLOAD\"" +
           disk_names[i + 1] + "\",S");
    } else {
      line("CLS:BLOAD\"" + disk_names[i] + "\",S");
    }
    if (shown > 1) line("A$=INPUT$(1)");
  }
  line(shown > 1 ? "GOTO " + std::to_string(first) : "GOTO " + std::to_string(number));
  text += '\x1a';
  return text;
}

}  // namespace orvan
