/*
 * Applies brightness, contrast, saturation, gamma and sharpening to 8-bit RGB dots in place. The
 * settings are first limited to their ranges. Sharpening and then saturation work on linear light
 * in a float plane, which is encoded back to sRGB before the tone steps turn each value into a
 * byte. When neither is asked for, a table of 256 tone results replaces the float plane.
 */
#include "analysis/adjust.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "format/accepted_bmp.h"

namespace orvan {
namespace {

using Plane = std::vector<float>;  // red, green, blue per dot, 0..1

double Limited(double value, const AdjustmentRange& range) {
  // std::clamp would pass a NaN through, and it would reach the rounding in Tone; infinities end
  // at the range's limits.
  return std::isnan(value) ? range.neutral : std::clamp(value, range.low, range.high);
}

Adjustments WithinRanges(const Adjustments& a) {
  // The values are matched by position, so they must follow the order in which Adjustments
  // declares its members.
  return {Limited(a.brightness, kBrightnessRange), Limited(a.contrast, kContrastRange),
          Limited(a.saturation, kSaturationRange), Limited(a.gamma, kGammaRange),
          Limited(a.sharpen, kSharpenRange)};
}

// The sRGB curve, both ways.
double LinearOf(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// 0.0031308 is about 0.04045 / 12.92, so both directions change from line to power at the same
// point.
double EncodedOf(double linear) {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

const std::array<float, 256>& LinearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> values{};
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<float>(LinearOf(static_cast<double>(i) / 255));
    return values;
  }();
  return table;
}

// The weights add up to 1, so an even area keeps its value.
float Blurred(float before, float at, float after) {
  return 0.25F * before + 0.5F * at + 0.25F * after;
}

// [1 2 1] / 4 along each line, the line's ends repeated beyond them.
Plane BlurAlongLines(const Plane& in, int32_t w) {
  Plane out(in.size());
  // Must not be 0, or the loop below would never advance; AdjustPicture turns away widths below 1.
  const size_t line = 3 * static_cast<size_t>(w);
  for (size_t start = 0; start < in.size(); start += line) {
    for (size_t i = start; i < start + line; ++i) {
      // Three values back is the same channel of the dot before.
      const float before = in[i >= start + 3 ? i - 3 : i];
      const float after = in[i + 3 < start + line ? i + 3 : i];
      out[i] = Blurred(before, in[i], after);
    }
  }
  return out;
}

// The same down each column, the first and last lines repeated.
Plane BlurDownColumns(const Plane& in, int32_t w, int32_t h) {
  Plane out(in.size());
  const size_t line = 3 * static_cast<size_t>(w);
  for (int32_t y = 0; y < h; ++y) {
    const size_t start = line * static_cast<size_t>(y);
    const size_t up = y > 0 ? start - line : start;
    const size_t down = y + 1 < h ? start + line : start;
    for (size_t x = 0; x < line; ++x)
      out[start + x] = Blurred(in[up + x], in[start + x], in[down + x]);
  }
  return out;
}

// Unsharp mask: each value pushed away from its neighbourhood's average.
void Sharpen(Plane& light, int32_t w, int32_t h, double amount) {
  // The blur is finished before light changes, so each value is compared with unsharpened
  // neighbours. A lone dot of 1 on black blurs to 0.25; with amount 1 it becomes 1.75, outside
  // 0..1 until EncodedValues clamps it.
  const Plane blurred = BlurDownColumns(BlurAlongLines(light, w), w, h);
  const auto k = static_cast<float>(amount);
  for (size_t i = 0; i < light.size(); ++i) light[i] += k * (light[i] - blurred[i]);
}

void Saturate(Plane& light, double saturation) {
  const auto s = static_cast<float>(saturation);
  for (size_t i = 0; i + 2 < light.size(); i += 3) {
    // The weights add up to 1, so greys stay as they are and saturation 0 leaves y in all three
    // channels. Pure red then becomes 0.2126 throughout.
    const float y = 0.2126F * light[i] + 0.7152F * light[i + 1] + 0.0722F * light[i + 2];
    for (size_t c = i; c < i + 3; ++c) light[c] = y + s * (light[c] - y);
  }
}

// The encoded values of the picture after the linear steps.
Plane EncodedValues(const uint8_t* rgb, size_t count, int32_t w, int32_t h, const Adjustments& a) {
  Plane values(count);
  const std::array<float, 256>& table = LinearTable();
  for (size_t i = 0; i < count; ++i) values[i] = table[rgb[i]];
  if (a.sharpen != 0) Sharpen(values, w, h, a.sharpen);
  if (a.saturation != 1) Saturate(values, a.saturation);
  for (float& v : values)
    v = static_cast<float>(EncodedOf(std::clamp(static_cast<double>(v), 0.0, 1.0)));
  return values;
}

uint8_t Tone(float encoded, const Adjustments& a) {
  double v = (encoded - 0.5) * a.contrast + 0.5 + a.brightness;
  v = std::clamp(v, 0.0, 1.0);
  if (a.gamma != 1) v = std::pow(v, 1 / a.gamma);
  return static_cast<uint8_t>(std::lround(std::clamp(v * 255, 0.0, 255.0)));
}

}  // namespace

bool IsNeutral(const Adjustments& adjustments) {
  const Adjustments neutral;
  return adjustments.brightness == neutral.brightness && adjustments.contrast == neutral.contrast &&
         adjustments.saturation == neutral.saturation && adjustments.gamma == neutral.gamma &&
         adjustments.sharpen == neutral.sharpen;
}

void AdjustPicture(uint8_t* rgb, int32_t w, int32_t h, const Adjustments& adjustments) {
  const Adjustments a = WithinRanges(adjustments);
  // Tested after limiting, since a NaN setting equals nothing and would not count as neutral.
  if (IsNeutral(a) || w < 1 || h < 1) return;
  const size_t count = 3 * static_cast<size_t>(w) * static_cast<size_t>(h);
  if (a.sharpen == 0 && a.saturation == 1) {
    // The tone steps alone take each byte on its own: one table of the 256
    // results, made by the same steps, gives the same bytes.
    std::array<uint8_t, 256> tone{};
    for (size_t v = 0; v < tone.size(); ++v)
      tone[v] = Tone(static_cast<float>(static_cast<double>(v) / 255.0), a);
    for (size_t i = 0; i < count; ++i) rgb[i] = tone[rgb[i]];
    return;
  }
  const Plane values = EncodedValues(rgb, count, w, h, a);
  for (size_t i = 0; i < count; ++i) rgb[i] = Tone(values[i], a);
}

// Reads the dots into the caller's rgb, adjusts them there and writes them back over the same BMP;
// rgb holds the adjusted dots afterwards.
void AdjustAcceptedBmp(uint8_t* bmp, PictureSize size, const Adjustments& adjustments,
                       std::vector<uint8_t>& rgb) {
  ReadAcceptedBmp(bmp, size, &rgb);
  AdjustPicture(rgb.data(), size.w, size.h, adjustments);
  WriteAcceptedBmp(rgb.data(), size.w, size.h, bmp);
}

}  // namespace orvan
