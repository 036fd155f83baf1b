/*
 * Turns screen image files into RGB pictures and PNG files, and measures how close a preview comes
 * to its source picture. WriteScreenPreview runs the whole path: LoadShownPicture decodes one page
 * or joins two, ScalePicture enlarges the result, and WritePng encodes it in memory before the
 * file layer writes it. The two path functions work on the name alone; the disk is asked only
 * whether page 1 is there. Failures travel back as a PreviewResult, and the first one ends the
 * run.
 */
#include "preview/preview_image.h"

#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "format/accepted_bmp.h"
#include "platform/file_access.h"
#include "preview/screen_palette_lookup.h"

namespace orvan {

RgbPicture ScalePicture(const RgbPicture& picture, int factor) {
  RgbPicture out;
  out.w = picture.w * factor;
  out.h = picture.h * factor;
  out.rgb.resize(static_cast<size_t>(out.w) * static_cast<size_t>(out.h) * 3);
  uint8_t* dst = out.rgb.data();
  for (int32_t y = 0; y < out.h; ++y) {
    const uint8_t* row = picture.rgb.data() + static_cast<size_t>(y / factor) * picture.w * 3;
    for (int32_t x = 0; x < out.w; ++x) {
      const uint8_t* dot = row + static_cast<size_t>(x / factor) * 3;
      *dst++ = dot[0];
      *dst++ = dot[1];
      *dst++ = dot[2];
    }
  }
  return out;
}

PreviewResult EncodePng(const RgbPicture& picture, std::string_view about,
                        std::vector<uint8_t>* png) {
  // The zeroed struct matters: libpng's simplified API expects its opaque pointer to be null and
  // the version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.w);
  image.height = static_cast<png_uint_32>(picture.h);
  image.format = PNG_FORMAT_RGB;
  const png_int_32 stride = picture.w * 3;
  png_alloc_size_t size = 0;
  // This first pass writes nothing and only sets `size`, so that the buffer can be allocated
  // before the real encoding.
  if (png_image_write_get_memory_size(image, size, 0, picture.rgb.data(), stride, nullptr) == 0) {
    PreviewResult refused{PreviewError::kCannotEncodePng, Status{}, 0, image.message,
                          std::string(about)};
    png_image_free(&image);
    return refused;
  }
  png->resize(size);
  // `size` goes in as the room in the buffer and comes back as the bytes written. The upper limit
  // is there because WritePng hands the length on as an int32_t.
  if (png_image_write_to_memory(&image, png->data(), &size, 0, picture.rgb.data(), stride,
                                nullptr) == 0 ||
      size > static_cast<png_alloc_size_t>(std::numeric_limits<int32_t>::max())) {
    PreviewResult refused{PreviewError::kCannotEncodePng, Status{}, 0, image.message,
                          std::string(about)};
    png_image_free(&image);
    return refused;
  }
  png->resize(size);
  return {};
}

PreviewResult WritePng(const RgbPicture& picture, std::string_view path) {
  // Encoded in memory and written like every other file of ours, so that a
  // read-only or locked file is treated the same way.
  std::vector<uint8_t> encoded;
  PreviewResult result = EncodePng(picture, path, &encoded);
  if (result.error != PreviewError::kNone) return result;
  return FromFileLayer(WriteWholeFile(encoded.data(), static_cast<int32_t>(encoded.size()), path),
                       path);
}

bool SourcePicture(const uint8_t* bmp, int32_t length, RgbPicture* picture) {
  PictureSize size;
  // A refused file leaves `picture` as it was.
  if (!AcceptSourceImage(bmp, length, &size)) return false;
  picture->w = size.w;
  picture->h = size.h;
  ReadAcceptedBmp(bmp, size, &picture->rgb);
  return true;
}

double PeakSignalToNoise(const RgbPicture& source, const RgbPicture& preview) {
  int64_t squares = 0;
  for (int32_t y = 0; y < source.h; ++y) {
    // Each picture steps by its own width, so the extra dots of a wider preview are passed over.
    // The preview needs at least the source's width and height, since nothing here checks them.
    const uint8_t* a = source.rgb.data() + static_cast<size_t>(y) * source.w * 3;
    const uint8_t* b = preview.rgb.data() + static_cast<size_t>(y) * preview.w * 3;
    for (int32_t i = 0; i < source.w * 3; ++i) {
      const int64_t d = static_cast<int64_t>(a[i]) - b[i];
      squares += d * d;
    }
  }
  // Equal pictures would otherwise divide by zero below; a source without dots ends here too.
  if (squares == 0) return std::numeric_limits<double>::infinity();
  const double samples = 3.0 * source.w * source.h;
  const double mean_square = static_cast<double>(squares) / samples;
  // If every sample is off by 1, the mean square is 1 and the result about 48.13 dB.
  return 10.0 * std::log10(255.0 * 255.0 / mean_square);
}

std::string SecondPagePath(std::string_view first_page_path) {
  // "-0.s1?" at the end: 6 bytes.
  constexpr size_t kTail = 6;
  // A bare "-0.s12" is refused as well: at least one byte must come before the tail.
  if (first_page_path.size() <= kTail) return {};
  const std::string_view tail = first_page_path.substr(first_page_path.size() - kTail);
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (tail[0] != '-' || tail[1] != '0' || tail[2] != '.' || lower(tail[3]) != 's' ||
      tail[4] != '1' || (tail[5] != '2' && tail[5] != '0')) {
    return {};
  }
  std::string path(first_page_path);
  // For "A-0.s12" the length is 7, so index 2, the "0", becomes "1".
  path[path.size() - kTail + 1] = '1';
  return path;
}

std::string FrameImagePath(std::string_view first_page_path) {
  if (SecondPagePath(first_page_path).empty()) return {};
  // "-0" before the 4-byte extension.
  std::string path(first_page_path);
  // SecondPagePath has already vouched for the last six bytes: "A-0.s12" loses two from index 1
  // and becomes "A.s12".
  path.erase(path.size() - 6, 2);
  return path;
}

namespace {

// Any entry of that name, even one that cannot be read: reading it then says why.
bool NameTaken(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

PreviewResult LoadShownPicture(std::string_view path, ScreenMode screen_mode, RgbPicture* picture,
                               std::string_view named_palette) {
  const std::string second = SecondPagePath(path);
  // A page 0 without its page 1 is no error; it is shown as a single picture.
  const bool paired = !second.empty() && NameTaken(second);
  // A frame's two pages share one palette, named as the frame.
  const PaletteWhere palette_path =
      named_palette.empty() ? PaletteWhere{PaletteFilePath(paired ? FrameImagePath(path) : path)}
      : named_palette == kPowerOnPaletteWord ? PaletteWhere{{}, true, true}
                                             : PaletteWhere{std::string(named_palette), true};
  // Page 0 is decoded straight into `picture`, so a later failure of page 1 leaves page 0 there;
  // callers must go by the result.
  PreviewResult result = LoadScreenPreview(path, screen_mode, palette_path, picture);
  if (result.error != PreviewError::kNone || !paired) return result;
  RgbPicture page1;
  result = LoadScreenPreview(second, screen_mode, palette_path, &page1);
  if (result.error != PreviewError::kNone) return result;
  RgbPicture frame;
  // The frame needs a picture of its own, because InterleavePages resizes its output while it
  // still reads both pages. Two pages of 212 lines give 424.
  if (!InterleavePages(*picture, page1, &frame)) {
    result.error = PreviewError::kPagesUnpaired;
    result.about = second;
    result.lines[0] = picture->h;
    result.lines[1] = page1.h;
    return result;
  }
  *picture = std::move(frame);
  return result;
}

std::string PreviewPngName(std::string_view screen_path) {
  return std::string(screen_path) + ".png";
}

PreviewResult WriteScreenPreview(std::string_view screen_path, ScreenMode screen_mode, int scale,
                                 std::string_view png_path, std::string_view named_palette) {
  RgbPicture preview;
  PreviewResult loaded = LoadShownPicture(screen_path, screen_mode, &preview, named_palette);
  if (loaded.error != PreviewError::kNone) return loaded;
  return WritePng(scale == 1 ? preview : ScalePicture(preview, scale), png_path);
}

}  // namespace orvan
