// Writes the application icon as a Windows .ico: the drawing of the dialog's
// icon at 48, 32 and 16 pixels, each in 32-bit colour with its alpha and a
// transparency mask. The Windows dialog's resources take the committed
// src/app_win/orvan.ico; rebuild it with this tool.
// Usage: make_app_ico OUT.ico
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/icon_art.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One image of the icon: a bitmap header whose height counts the colour
// rows and the mask rows, the colour rows bottom-up, then the mask (1 where
// transparent), each mask row padded to 32 bits.
std::vector<uint8_t> IconImage(int n) {
  const std::vector<uint32_t> pixels = orvan::DrawIconArgb(n);
  const uint32_t mask_row = static_cast<uint32_t>((n + 31) / 32 * 4);
  std::vector<uint8_t> out;
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(n));
  Put32(out, static_cast<uint32_t>(2 * n));
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(n) * static_cast<uint32_t>(n) * 4 +
                 mask_row * static_cast<uint32_t>(n));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) Put32(out, pixels[static_cast<size_t>(y) * n + x]);
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(mask_row, 0);
    for (int x = 0; x < n; ++x) {
      if ((pixels[static_cast<size_t>(y) * n + x] >> 24) == 0) row[x / 8] |= 0x80 >> (x % 8);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_app_ico OUT.ico\n");
    return 2;
  }
  const int sizes[] = {48, 32, 16};
  std::vector<std::vector<uint8_t>> images;
  for (int n : sizes) images.push_back(IconImage(n));
  std::vector<uint8_t> file;
  Put16(file, 0);
  Put16(file, 1);  // an icon
  Put16(file, static_cast<uint32_t>(images.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    file.push_back(static_cast<uint8_t>(sizes[i]));
    file.push_back(static_cast<uint8_t>(sizes[i]));
    file.push_back(0);  // no palette
    file.push_back(0);
    Put16(file, 1);   // planes
    Put16(file, 32);  // bits per pixel
    Put32(file, static_cast<uint32_t>(images[i].size()));
    Put32(file, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  if (std::fclose(f) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
