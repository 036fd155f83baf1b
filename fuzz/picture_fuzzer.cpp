// libFuzzer target: arbitrary bytes as a picture file through the decoder
// and the fit, with libvips' untrusted loaders blocked as in every run. The
// first input byte chooses the fit (bits 0-1 contain, cover, stretch; bit 2
// enlarge; bit 3 192 lines; bits 4-5 square, NTSC, PAL or 3:1 dots; bit 6 a
// grey background); the rest is the file.
//
// A decoded picture must be the whole plan: a screen of the encoder's size
// holding the fitted picture in whole blocks inside it, with exactly its
// dots, and the BMP made of it must pass the encoder's acceptance. The
// encoder itself is the conversion fuzzer's part.
//
// Two things keep it fast with leak detection on. libFuzzer runs an input
// again and scans the whole heap for leaks whenever its mallocs and frees
// do not balance (and gives up after a thousand such inputs); libvips and
// its loaders allocate their tables and buffers the first time each one
// runs, so a small picture of every format is decoded in six fits before
// the first input (LLVMFuzzerInitialize). And a file of a few dozen bytes
// may claim a picture of up to the budget's 100 million dots, which takes
// seconds to decode and resample: files whose header claims more than
// kHarnessDots but no more than the budget are left out here (large
// pictures are the picture tests' part).
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis/fit.h"
#include "analysis/picture_decoder.h"
#include "analysis/source_image.h"

namespace orvan {
namespace {

#define FUZZ_CHECK(condition)           \
  do {                                  \
    if (!(condition)) __builtin_trap(); \
  } while (0)

FitSettings SettingsFrom(uint8_t choice) {
  static constexpr FitMode kModes[4] = {FitMode::kContain, FitMode::kCover, FitMode::kStretch,
                                        FitMode::kContain};
  static constexpr PixelAspect kAspects[4] = {{1, 1}, {8, 7}, {137, 100}, {3, 1}};
  FitSettings settings;
  settings.mode = kModes[choice & 3];
  settings.enlarge = (choice & 4) != 0;
  settings.lines = (choice & 8) != 0 ? 192 : 212;
  settings.aspect = kAspects[(choice >> 4) & 3];
  if ((choice & 64) != 0) {
    for (uint8_t& c : settings.background) c = 128;
  }
  return settings;
}

// 1024 x 1024: four times the screen's width and height, and more.
constexpr int64_t kHarnessDots = int64_t{1} << 20;

uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint32_t Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// Past the budget every claim is the same to the harness, and two 32-bit
// sides cannot overflow the product.
int64_t Dots(uint64_t w, uint64_t h) {
  return static_cast<int64_t>(std::min<uint64_t>(w * h, kPixelBudget + 1));
}

// The dots a BMP header claims, read as the decoder's header check reads them.
int64_t BmpDots(const uint8_t* bytes, size_t length) {
  if (length < 26) return 0;
  if (Le32(bytes + 14) == 12) return Dots(Le16(bytes + 18), Le16(bytes + 20));
  const int64_t w = static_cast<int32_t>(Le32(bytes + 18));
  const int64_t h = static_cast<int32_t>(Le32(bytes + 22));
  return Dots(std::abs(w), std::abs(h));
}

int64_t PngDots(const uint8_t* bytes, size_t length) {
  return length < 24 ? 0 : Dots(Be32(bytes + 16), Be32(bytes + 20));
}

// The logical screen, which the GIF loader decodes every frame onto.
int64_t GifDots(const uint8_t* bytes, size_t length) {
  return length < 10 ? 0 : Dots(Le16(bytes + 6), Le16(bytes + 8));
}

int64_t WebpDots(const uint8_t* bytes, size_t length) {
  if (length < 31) return 0;
  if (std::memcmp(bytes + 12, "VP8X", 4) == 0) {
    return Dots((Le32(bytes + 24) & 0xFFFFFF) + 1, (Le32(bytes + 27) & 0xFFFFFF) + 1);
  }
  if (std::memcmp(bytes + 12, "VP8 ", 4) == 0) {
    return Dots(Le16(bytes + 26) & 0x3FFF, Le16(bytes + 28) & 0x3FFF);
  }
  if (std::memcmp(bytes + 12, "VP8L", 4) == 0) {
    const uint32_t bits = Le32(bytes + 21);
    return Dots((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  return 0;
}

// The first frame header's size, walking the markers.
int64_t JpegDots(const uint8_t* bytes, size_t length) {
  size_t at = 2;
  while (at + 9 <= length && bytes[at] == 0xFF) {
    const uint8_t marker = bytes[at + 1];
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return Dots(Be16(bytes + at + 5), Be16(bytes + at + 7));
    at += 2 + Be16(bytes + at + 2);
  }
  return 0;
}

// The first directory's width and height tags.
int64_t TiffDots(const uint8_t* bytes, size_t length) {
  const bool little = bytes[0] == 'I';
  const auto u16 = [&](size_t at) { return little ? Le16(bytes + at) : Be16(bytes + at); };
  const auto u32 = [&](size_t at) { return little ? Le32(bytes + at) : Be32(bytes + at); };
  if (length < 8) return 0;
  const size_t ifd = u32(4);
  if (ifd + 2 > length) return 0;
  uint32_t size[2] = {0, 0};
  for (size_t n = 0, count = u16(ifd); n < count && ifd + 2 + 12 * (n + 1) <= length; ++n) {
    const size_t entry = ifd + 2 + 12 * n;
    const uint32_t tag = u16(entry);
    if (tag != 256 && tag != 257) continue;
    size[tag - 256] = u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8);
  }
  return Dots(size[0], size[1]);
}

// The dots the file's header claims, read by hand so that an input costs
// no second decoder call; 0 when there is no header to read.
int64_t ClaimedDots(const uint8_t* bytes, size_t length) {
  switch (SniffPictureFormat(bytes, length)) {
    case PictureFormat::kBmp:
      return BmpDots(bytes, length);
    case PictureFormat::kPng:
      return PngDots(bytes, length);
    case PictureFormat::kJpeg:
      return JpegDots(bytes, length);
    case PictureFormat::kGif:
      return GifDots(bytes, length);
    case PictureFormat::kWebp:
      return WebpDots(bytes, length);
    case PictureFormat::kTiff:
      return TiffDots(bytes, length);
    case PictureFormat::kUnknown:
      break;
  }
  return 0;
}

// Left out: claims above kHarnessDots that the budget still lets through.
// Claims above the budget come in, since the decoder refuses them at once.
bool LeftOut(const uint8_t* bytes, size_t length) {
  const int64_t dots = ClaimedDots(bytes, length);
  return dots > kHarnessDots && dots <= kPixelBudget;
}

// A BMP of 24-bit dots behind an info header of `info` bytes (40 or 124).
std::vector<uint8_t> SmallBmp(const std::vector<uint8_t>& rgb, int32_t w, int32_t h,
                              uint32_t info) {
  const uint32_t stride = (3 * w + 3) / 4 * 4;
  const uint32_t offset = 14 + info;
  std::vector<uint8_t> bmp(offset + stride * h, 0);
  const auto put32 = [&bmp](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, offset);
  put32(14, info);
  put32(18, w);
  put32(22, h);
  bmp[26] = 1;
  bmp[28] = 24;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c)
        bmp[offset + stride * (h - 1 - y) + 3 * x + c] = rgb[3 * (w * y + x) + 2 - c];
    }
  }
  return bmp;
}

// Small pictures of every format the decoder reads, whole and cut short.
std::vector<std::vector<uint8_t>> WarmUpFiles() {
  constexpr int32_t kW = 90;
  constexpr int32_t kH = 70;
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint8_t dot[4] = {static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 3),
                              static_cast<uint8_t>(x < 45 ? 200 : 20),
                              static_cast<uint8_t>(x + y < 20 ? 0 : 255)};
      rgba.insert(rgba.end(), dot, dot + 4);
      rgb.insert(rgb.end(), dot, dot + 3);
    }
  }
  std::vector<std::vector<uint8_t>> files = {SmallBmp(rgb, kW, kH, 40), SmallBmp(rgb, kW, kH, 124)};
  VipsImage* image =
      vips_image_new_from_memory_copy(rgba.data(), rgba.size(), kW, kH, 4, VIPS_FORMAT_UCHAR);
  // 16-bit grey made here: libvips 8.14's PNG saver overreads when it widens 8-bit rows itself.
  VipsImage* grey = nullptr;
  if (image == nullptr ||
      vips_colourspace(image, &grey, VIPS_INTERPRETATION_GREY16, nullptr) != 0) {
    if (image != nullptr) g_object_unref(image);
    return files;
  }
  const std::pair<VipsImage*, const char*> savers[] = {
      {image, ".png"}, {image, ".png[palette]"}, {grey, ".png"}, {image, ".jpg"},
      {image, ".gif"}, {image, ".webp"},         {image, ".tif"}};
  for (const auto& [picture, suffix] : savers) {
    void* data = nullptr;
    size_t size = 0;
    if (vips_image_write_to_buffer(picture, suffix, &data, &size, nullptr) == 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      files.emplace_back(bytes, bytes + size);
    }
    g_free(data);
  }
  g_object_unref(grey);
  g_object_unref(image);
  const size_t whole = files.size();
  for (size_t i = 0; i < whole; ++i) {
    files.emplace_back(files[i].begin(),
                       files[i].begin() + static_cast<ptrdiff_t>(files[i].size() / 2));
  }
  return files;
}

// Every file in every fit mode, dot shape and height, twice over: the second
// round finds whatever the first left to allocate once.
void WarmUp() {
  if (vips_init("orvan-fuzz") != 0) return;
  const std::vector<std::vector<uint8_t>> files = WarmUpFiles();
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<uint8_t>& file : files) {
      for (const uint8_t choice : {0x00, 0x01, 0x02, 0x05, 0x1A, 0x6F}) {
        DecodedPicture picture;
        DecodePicture(file.data(), file.size(), SettingsFrom(choice), &picture);
      }
    }
  }
}

void CheckPlan(const DecodedPicture& picture, const FitSettings& settings) {
  const FitPlan& plan = picture.plan;
  FUZZ_CHECK(IsEncoderSize(plan.screen_w, plan.screen_h));
  FUZZ_CHECK(plan.w >= 1 && plan.h >= 1 && plan.x >= 0 && plan.y >= 0);
  FUZZ_CHECK(plan.x + plan.w <= plan.screen_w && plan.y + plan.h <= plan.screen_h);
  FUZZ_CHECK(plan.crop_x >= 0 && plan.crop_y >= 0 && plan.crop_w >= 1 && plan.crop_h >= 1);
  FUZZ_CHECK(plan.crop_x + plan.crop_w <= picture.source_w);
  FUZZ_CHECK(plan.crop_y + plan.crop_h <= picture.source_h);
  if (plan.fitted) {
    FUZZ_CHECK(plan.w % 4 == 0 && plan.x % 4 == 0);
    FUZZ_CHECK(plan.screen_w == 256 && plan.screen_h == settings.lines);
    // Shrinking only, but a block is the narrowest picture.
    if (!settings.enlarge) {
      FUZZ_CHECK(plan.w <= std::max(4, picture.source_w) && plan.h <= picture.source_h);
    }
  } else {
    FUZZ_CHECK(plan.screen_w == picture.source_w && plan.screen_h == picture.source_h);
  }
  FUZZ_CHECK(picture.rgb.size() == 3 * static_cast<size_t>(plan.screen_w) * plan.screen_h);
}

}  // namespace
}  // namespace orvan

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  orvan::WarmUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  if (size < 1 || LeftOut(data + 1, size - 1)) return 0;
  const FitSettings settings = SettingsFrom(data[0]);
  DecodedPicture picture;
  const Status decoded = DecodePicture(data + 1, size - 1, settings, &picture);
  if (!decoded.ok()) {
    // A want of memory would have been a fault of the harness's limits: only
    // refusals, each with its reason.
    FUZZ_CHECK(decoded.outcome == Outcome::kCannotConvert && !decoded.reason.empty());
    return 0;
  }
  CheckPlan(picture, settings);
  const FitPlan& plan = picture.plan;
  std::vector<uint8_t> bmp(kPixelOffset + picture.rgb.size());
  WriteAcceptedBmp(picture.rgb.data(), plan.screen_w, plan.screen_h, bmp.data());
  PictureSize accepted;
  FUZZ_CHECK(AcceptSourceImage(bmp.data(), static_cast<int32_t>(bmp.size()), &accepted));
  FUZZ_CHECK(accepted.w == plan.screen_w && accepted.h == plan.screen_h);
  return 0;
}
