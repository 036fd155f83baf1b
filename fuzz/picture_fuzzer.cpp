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
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/fit.h"
#include "analysis/picture_decoder.h"
#include "analysis/source_image.h"

namespace orvan {
namespace {

#define FUZZ_CHECK(condition) \
  do {                        \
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  if (size < 1) return 0;
  const FitSettings settings = SettingsFrom(data[0]);
  DecodedPicture picture;
  std::string why;
  if (!DecodePicture(data + 1, size - 1, settings, &picture, &why)) {
    FUZZ_CHECK(!why.empty());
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
