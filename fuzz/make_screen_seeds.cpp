// Writes the screen image fuzzer's seeds into the folder given: a palette
// file, a whole image with palette dots, screen images with and without the
// BSAVE header, and near-misses (a palette cut short, a table byte with
// foreign bits). Each file is the mode byte (1: SCREEN 10) followed by the
// file bytes, as the fuzz target reads them.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format/screen_palette.h"

namespace {

using orvan::kHeaderSize;
using orvan::kLineBytes;

orvan::ScreenPalette Sample() {
  orvan::ScreenPalette palette;
  for (int n = 1; n < orvan::kPaletteSize; ++n) {
    palette.entry[n] =
        orvan::PaletteColour{static_cast<uint8_t>(n & 7), static_cast<uint8_t>((n * 3) & 7),
                             static_cast<uint8_t>((7 - n) & 7)};
  }
  return palette;
}

// h lines of YJK groups, every third byte a palette dot.
std::vector<uint8_t> Lines(int32_t h) {
  std::vector<uint8_t> lines(static_cast<size_t>(kLineBytes) * h);
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i] = static_cast<uint8_t>((i * 37) & 0xF7);
    if (i % 3 == 0) lines[i] |= 0x08;
  }
  return lines;
}

std::vector<uint8_t> WithHeader(const std::vector<uint8_t>& lines) {
  const auto end = static_cast<int32_t>(lines.size()) - 1;
  std::vector<uint8_t> file = {
      0xFE, 0, 0, static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8), 0, 0};
  file.insert(file.end(), lines.begin(), lines.end());
  return file;
}

bool Write(const std::string& folder, const std::string& name, uint8_t mode,
           const std::vector<uint8_t>& file) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(mode));
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_screen_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::vector<uint8_t> palette(orvan::kPaletteFileLength);
  orvan::WritePaletteFile(Sample(), palette.data());
  std::vector<uint8_t> whole(orvan::kWholeImageLength);
  const std::vector<uint8_t> screen = Lines(orvan::kScreenLines);
  orvan::WriteWholeImage(screen.data(), orvan::kScreenLines, Sample(), whole.data());
  std::vector<uint8_t> cut = palette;
  cut.pop_back();
  std::vector<uint8_t> foreign = palette;
  foreign[kHeaderSize + 5] |= 0x80;
  bool ok = Write(folder, "palette-file", 1, palette);
  ok &= Write(folder, "palette-file-cut", 1, cut);
  ok &= Write(folder, "palette-file-foreign-bits", 1, foreign);
  ok &= Write(folder, "whole-image", 1, whole);
  ok &= Write(folder, "screen10-header-100-lines", 1, WithHeader(Lines(100)));
  ok &= Write(folder, "screen12-bare-212-lines", 0, screen);
  return ok ? 0 : 1;
}
