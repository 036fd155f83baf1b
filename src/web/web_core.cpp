#include "web/web_core.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/source_image.h"
#include "conversion/job.h"
#include "conversion/workspace.h"
#include "output/screen_file.h"
#include "preview/screen_decoder.h"

namespace orvan {
namespace {

// One workspace for the module's life: the page converts one picture at a
// time, and making it anew for every picture would only cost time. The
// module is built without exceptions, so running out of memory here (or
// anywhere) aborts it, and the page reports the failed module.
Workspace& TheWorkspace() {
  static Workspace* const workspace = new Workspace();
  return *workspace;
}

void PutInt32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// The BMP the encoder takes for these dots: 24-bit, bottom-up, no palette.
std::vector<uint8_t> BmpOfPixels(const uint8_t* rgb, int32_t w, int32_t h) {
  const size_t row = 3 * static_cast<size_t>(w);
  std::vector<uint8_t> bmp(kPixelOffset + row * static_cast<size_t>(h), 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutInt32(&bmp[2], static_cast<int32_t>(bmp.size()));
  PutInt32(&bmp[10], kPixelOffset);
  PutInt32(&bmp[14], 40);
  PutInt32(&bmp[18], w);
  PutInt32(&bmp[22], h);
  bmp[26] = 1;   // planes
  bmp[28] = 24;  // bits per dot
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* from = rgb + row * static_cast<size_t>(y);
    uint8_t* to = &bmp[kPixelOffset + row * static_cast<size_t>(h - 1 - y)];
    for (int32_t x = 0; x < w; ++x) {
      to[3 * x] = from[3 * x + 2];
      to[3 * x + 1] = from[3 * x + 1];
      to[3 * x + 2] = from[3 * x];
    }
  }
  return bmp;
}

// `source` is the file's own copy: the conversion quantises it in place.
int ConvertCopy(uint8_t* source, int32_t length, int is_s10, int halftone, int bsave_header,
                int threads, uint8_t* image, int32_t* image_length) {
  Workspace& ws = TheWorkspace();
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
  const ConversionOptions options = MakeConversionOptions(is_s10 == 0, halftone != 0, bsave_header != 0);
  EncoderSettings encoder;
  encoder.threads = threads < 1 ? 1 : threads;
  ConversionReport report;
  if (!ConvertInMemory(ws, source, length, options, screen.data(), &report, encoder).empty()) {
    return kOrvanCannotConvert;
  }
  const int32_t first = bsave_header != 0 ? 0 : kHeaderSize;
  *image_length = ScreenImageLength(report.h, bsave_header);
  std::memcpy(image, screen.data() + first, static_cast<size_t>(*image_length));
  return kOrvanFinished;
}

}  // namespace
}  // namespace orvan

using namespace orvan;

int32_t orvan_max_image_length(void) { return SCREEN_BUFFER_SIZE; }

int orvan_accepts_file(const uint8_t* file, int32_t length) {
  PictureSize size;
  return AcceptSourceImage(file, length, &size) ? 1 : 0;
}

int orvan_convert_file(const uint8_t* file, int32_t length, int is_s10, int halftone,
                       int bsave_header, int threads, uint8_t* image, int32_t* image_length) {
  PictureSize size;
  if (!AcceptSourceImage(file, length, &size)) return kOrvanCannotConvert;
  std::vector<uint8_t> copy(file, file + length);
  return ConvertCopy(copy.data(), length, is_s10, halftone, bsave_header, threads, image,
                     image_length);
}

int orvan_convert_pixels(const uint8_t* rgb, int32_t w, int32_t h, int is_s10, int halftone,
                         int bsave_header, int threads, uint8_t* image, int32_t* image_length) {
  if (w < 1 || w > kMaxWidth || h < 1 || h > kMaxHeight) return kOrvanCannotConvert;
  std::vector<uint8_t> bmp = BmpOfPixels(rgb, w, h);
  return ConvertCopy(bmp.data(), static_cast<int32_t>(bmp.size()), is_s10, halftone,
                     bsave_header, threads, image, image_length);
}

int32_t orvan_decode_image(const uint8_t* image, int32_t length, int is_s10, uint8_t* rgba) {
  ScreenLayout layout;
  if (!FindScreenLayout(image, length, &layout)) return 0;
  RgbPicture picture;
  DecodeScreenLines(image + layout.data_offset, layout.h, is_s10, &picture);
  const size_t dots = static_cast<size_t>(picture.w) * static_cast<size_t>(picture.h);
  for (size_t i = 0; i < dots; ++i) {
    std::memcpy(rgba + 4 * i, &picture.rgb[3 * i], 3);
    rgba[4 * i + 3] = 255;
  }
  return picture.h;
}

const char* orvan_outcome_text(int outcome) {
  switch (outcome) {
    case kOrvanFinished:
      return kMsgFinished;
    default:
      return kMsgCannotConvert;
  }
}

int32_t orvan_image_name(const char* source_name, int is_s10, char* name, int32_t capacity) {
  const std::string_view source(source_name);
  std::string result;
  if (HasBmpSuffix(source)) {
    result = MakeScreenImageName(source, is_s10);
  } else {
    // Another kind of picture: its extension, if it has one, is replaced.
    const size_t dot = source.rfind('.');
    result = std::string(source.substr(0, dot == 0 ? source.size() : dot));
    result += is_s10 != 0 ? ".s10" : ".s12";
  }
  if (static_cast<int32_t>(result.size()) >= capacity) return -1;
  std::memcpy(name, result.c_str(), result.size() + 1);
  return static_cast<int32_t>(result.size());
}
