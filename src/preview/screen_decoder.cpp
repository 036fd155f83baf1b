#include "preview/screen_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <sys/stat.h>

#include <utility>

#include "format/path_text.h"
#include "platform/file_access.h"
#include "preview/screen_palette_lookup.h"

namespace orvan {
namespace {

// The MSX2 default palette as the BIOS sets it at start-up, 3-bit red,
// green, blue per colour:
//   0 (0,0,0) transparent    1 (0,0,0) black          2 (1,6,1) medium green
//   3 (3,7,3) light green    4 (1,1,7) dark blue      5 (2,3,7) light blue
//   6 (5,1,1) dark red       7 (2,6,7) cyan           8 (7,1,1) medium red
//   9 (7,3,3) light red     10 (6,6,1) dark yellow   11 (6,6,4) light yellow
//  12 (1,4,1) dark green    13 (6,2,5) magenta       14 (5,5,5) grey
//  15 (7,7,7) white
// Colour 0 is transparent on the machine and shows the backdrop; a preview
// has no backdrop and shows it black.
constexpr int32_t kDefaultPalette[16][3] = {
    {0, 0, 0}, {0, 0, 0}, {1, 6, 1}, {3, 7, 3}, {1, 1, 7}, {2, 3, 7}, {5, 1, 1}, {2, 6, 7},
    {7, 1, 1}, {7, 3, 3}, {6, 6, 1}, {6, 6, 4}, {1, 4, 1}, {6, 2, 5}, {5, 5, 5}, {7, 7, 7},
};

int32_t SignedSixBits(int32_t v) { return v >= 32 ? v - 64 : v; }

bool HasHeaderLength(int64_t length) {
  const int64_t lines = length - kHeaderSize;
  return lines >= kLineBytes && lines % kLineBytes == 0 && lines / kLineBytes <= kScreenLines;
}

bool HasBareLength(int64_t length) {
  return length >= kLineBytes && length % kLineBytes == 0 && length / kLineBytes <= kScreenLines;
}

PreviewResult Refusal(PreviewError error, int64_t length, std::string_view path) {
  PreviewResult result;
  result.error = error;
  result.length = length;
  result.about = path;
  return result;
}

}  // namespace

bool IsScreenImageLength(int64_t length) {
  return HasBareLength(length) || HasHeaderLength(length);
}

bool FindScreenLayout(const uint8_t* bytes, int64_t length, ScreenLayout* layout) {
  if (HasBareLength(length)) {
    layout->h = static_cast<int32_t>(length / kLineBytes);
    layout->data_offset = 0;
    return true;
  }
  if (HasHeaderLength(length) && bytes[0] == kBsaveTypeByte) {
    layout->h = static_cast<int32_t>((length - kHeaderSize) / kLineBytes);
    layout->data_offset = kHeaderSize;
    return true;
  }
  return false;
}

bool IsImageFileLength(int64_t length) {
  return IsScreenImageLength(length) || IsWholeImageLength(length);
}

bool FindImageLayout(const uint8_t* bytes, int64_t length, ScreenLayout* layout) {
  if (!IsWholeImageLength(length)) return FindScreenLayout(bytes, length, layout);
  *layout = ScreenLayout{kScreenLines, kHeaderSize};
  return true;
}

Rgb5 DefaultPaletteColour(int n) {
  const int32_t* c = kDefaultPalette[n & 15];
  return Rgb5{PaletteLevel5(c[0]), PaletteLevel5(c[1]), PaletteLevel5(c[2])};
}

void DecodeYjkGroup(const uint8_t bytes[4], ScreenMode screen_mode, Rgb5 out[4],
                    const ScreenPalette* palette) {
  const int32_t k = SignedSixBits((bytes[0] & 7) | ((bytes[1] & 7) << 3));
  const int32_t j = SignedSixBits((bytes[2] & 7) | ((bytes[3] & 7) << 3));
  for (int p = 0; p < 4; ++p) {
    if (screen_mode == ScreenMode::kScreen10 && (bytes[p] & 8) != 0) {
      if (palette != nullptr) {
        const PaletteColour& c = palette->entry[bytes[p] >> 4];
        out[p] = Rgb5{PaletteLevel5(c.r), PaletteLevel5(c.g), PaletteLevel5(c.b)};
      } else {
        out[p] = DefaultPaletteColour(bytes[p] >> 4);
      }
    } else {
      // SCREEN 10's four bits are the top of the 5-bit Y: with bit 3 clear
      // here, its low bit is already 0.
      out[p] = DecodeYjk(bytes[p] >> 3, j, k);
    }
  }
}

int32_t ExpandChannel(int32_t c5) { return c5 * 255 / 31; }

void DecodeScreenLines(const uint8_t* lines, int32_t h, ScreenMode screen_mode, RgbPicture* picture,
                       const ScreenPalette* palette) {
  picture->w = kLineBytes;
  picture->h = h;
  picture->rgb.assign(static_cast<size_t>(kLineBytes) * static_cast<size_t>(h) * 3, 0);
  uint8_t* dot = picture->rgb.data();
  const uint8_t* end = lines + static_cast<size_t>(kLineBytes) * static_cast<size_t>(h);
  for (const uint8_t* group = lines; group < end; group += 4) {
    Rgb5 colours[4];
    DecodeYjkGroup(group, screen_mode, colours, palette);
    for (const Rgb5& c : colours) {
      *dot++ = static_cast<uint8_t>(ExpandChannel(c.r));
      *dot++ = static_cast<uint8_t>(ExpandChannel(c.g));
      *dot++ = static_cast<uint8_t>(ExpandChannel(c.b));
    }
  }
}

bool InterleavePages(const RgbPicture& page0, const RgbPicture& page1, RgbPicture* frame) {
  if (page0.w != page1.w || (page0.h != page1.h && page0.h != page1.h + 1)) return false;
  frame->w = page0.w;
  frame->h = page0.h + page1.h;
  frame->rgb.resize(static_cast<size_t>(frame->w) * frame->h * 3);
  const size_t row = static_cast<size_t>(frame->w) * 3;
  for (int32_t y = 0; y < frame->h; ++y) {
    const RgbPicture& page = (y & 1) == 0 ? page0 : page1;
    std::memcpy(frame->rgb.data() + row * y, page.rgb.data() + row * (y / 2), row);
  }
  return true;
}

bool HasS10Suffix(std::string_view path) { return EndsWithIgnoringCase(path, ".s10"); }

PreviewResult FromFileLayer(Status status, std::string_view path) {
  PreviewResult result;
  if (status.ok()) return result;
  result.error = PreviewError::kFileRefused;
  result.file = std::move(status);
  result.about = path;
  return result;
}

namespace {

// Whether any of the h lines has a dot with its attribute bit set.
bool HasPaletteDots(const uint8_t* lines, int32_t h) {
  const uint8_t* end = lines + static_cast<ptrdiff_t>(kLineBytes) * h;
  return std::any_of(lines, end, [](uint8_t byte) { return (byte & 8) != 0; });
}

}  // namespace

PreviewResult LoadScreenPreview(std::string_view path, ScreenMode screen_mode,
                                RgbPicture* picture) {
  return LoadScreenPreview(path, screen_mode, PaletteWhere{PaletteFilePath(path)}, picture);
}

PreviewResult LoadScreenPreview(std::string_view path, ScreenMode screen_mode,
                                const PaletteWhere& palette, RgbPicture* picture) {
  // Judge the length before reading, so that a wrong file of any size is
  // refused without being loaded.
  const std::string name(path);
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      !IsImageFileLength(info.st_size)) {
    return Refusal(PreviewError::kNotScreenLength, info.st_size, path);
  }
  BufferRegistry registry;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  PreviewResult loaded = FromFileLayer(LoadWholeFile(registry, name, 0, &bytes, &length), path);
  if (loaded.error != PreviewError::kNone) return loaded;
  ScreenLayout layout;
  // The file may have changed since it was measured: judge what was read.
  if (!FindImageLayout(bytes, length, &layout)) {
    const PreviewError error =
        HasHeaderLength(length) ? PreviewError::kNoBsaveMark : PreviewError::kNotScreenLength;
    return Refusal(error, length, path);
  }
  // SCREEN 10's palette dots show the image's own palette where it has one.
  PaletteLookup lookup;
  if (screen_mode == ScreenMode::kScreen10 && !palette.power_on) {
    lookup = FindImagePalette(path, palette, bytes, length);
    PreviewResult refused;
    refused.about = path;
    if (!lookup.problem.empty()) {
      refused.error = PreviewError::kPaletteRefused;
      refused.reason = lookup.problem;
      return refused;
    }
    // Palette dots in the default palette would be a picture in guessed
    // colours; an image without any needs no palette.
    if (lookup.found == PaletteFound::kNone &&
        HasPaletteDots(bytes + layout.data_offset, layout.h)) {
      refused.error = PreviewError::kPaletteMissing;
      refused.reason = palette.file;
      return refused;
    }
  } else if (IsWholeImageLength(length)) {
    return Refusal(PreviewError::kNotScreenLength, length, path);
  }
  DecodeScreenLines(bytes + layout.data_offset, layout.h, screen_mode, picture,
                    lookup.found != PaletteFound::kNone ? &lookup.palette : nullptr);
  return {};
}

}  // namespace orvan
