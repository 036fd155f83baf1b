// Tone and colour adjustments of a fitted picture before it is encoded: the
// few a person reaches for when a photo comes out too dark, too flat or too
// soft on the MSX's palette.
#pragma once

#include <cstdint>
#include <vector>

#include "format/screen_format.h"

namespace orvan {

// The values each adjustment takes, and the one that changes nothing.
struct AdjustmentRange {
  double low;
  double high;
  double neutral;
};
inline constexpr AdjustmentRange kBrightnessRange{-1, 1, 0};
inline constexpr AdjustmentRange kContrastRange{0, 2, 1};
inline constexpr AdjustmentRange kSaturationRange{0, 2, 1};
inline constexpr AdjustmentRange kGammaRange{0.2, 5, 1};
inline constexpr AdjustmentRange kSharpenRange{0, 2, 0};

// Each value's neutral default leaves the picture as it is; values outside
// their range are taken at its nearest end, and a NaN as the default.
struct Adjustments {
  double brightness = kBrightnessRange.neutral;  // added to every value (1 makes all white)
  double contrast = kContrastRange.neutral;  // the spread around mid-grey (0 makes all mid-grey)
  double saturation =
      kSaturationRange.neutral;        // 0 gives greys of the same luminance, 2 doubles the colour
  double gamma = kGammaRange.neutral;  // above 1 brightens the mid-tones, black and white stay
  double sharpen = kSharpenRange.neutral;  // the strength of an unsharp mask of one dot's radius
};

// True when every value is its neutral default (exactly).
bool IsNeutral(const Adjustments& adjustments);

// Adjusts a picture of w x h dots given as 8-bit red, green, blue (top line
// first, as DecodedPicture::rgb and ReadAcceptedBmp hold it), in place.
//
// The order and the colour space of each step, chosen for what the words
// mean to a person:
//   1. sharpen, in linear light: the mask's blur is an average of light, so
//      an edge between two colours gets no dark fringe from the sRGB curve;
//   2. saturation, in linear light: each colour is moved from or towards the
//      grey of its own luminance (Rec. 709 weights), which keeps its light;
//   3. brightness and contrast, on the sRGB-encoded values, as an editor's
//      sliders work: v' = (v - 0.5) * contrast + 0.5 + brightness;
//   4. gamma, on the encoded values: v' = v ^ (1 / gamma).
// The picture is rounded to 8 bits once, at the end. With every value at its
// default the function returns at once and leaves the bytes untouched; the
// linear steps are skipped unless sharpen or saturation asks for them.
void AdjustPicture(uint8_t* rgb, int32_t w, int32_t h, const Adjustments& adjustments);

// The same on the dots of an accepted BMP of `size`, rewritten in place as
// WriteAcceptedBmp writes them (the length and the size stay); `rgb` is left
// holding the adjusted dots as ReadAcceptedBmp reads them.
void AdjustAcceptedBmp(uint8_t* bmp, PictureSize size, const Adjustments& adjustments,
                       std::vector<uint8_t>& rgb);

}  // namespace orvan
