#include "analysis/adjust.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvan {
namespace {

using Plane = std::vector<float>;  // red, green, blue per dot, 0..1

double Limited(double value, double low, double high, double neutral) {
  return std::isnan(value) ? neutral : std::clamp(value, low, high);
}

Adjustments WithinRanges(const Adjustments& a) {
  return {Limited(a.brightness, -1, 1, 0), Limited(a.contrast, 0, 2, 1),
          Limited(a.saturation, 0, 2, 1), Limited(a.gamma, 0.2, 5, 1), Limited(a.sharpen, 0, 2, 0)};
}

// The sRGB curve, both ways.
double LinearOf(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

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

// [1 2 1] / 4 along one direction, the picture's edge repeated beyond it:
// `step` floats from one dot to the next along it, `count` dots.
Plane BlurAlong(const Plane& in, size_t step, int32_t count) {
  Plane out(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const auto at = static_cast<int32_t>((i / step) % static_cast<size_t>(count));
    const float before = in[at > 0 ? i - step : i];
    const float after = in[at + 1 < count ? i + step : i];
    out[i] = 0.25F * before + 0.5F * in[i] + 0.25F * after;
  }
  return out;
}

// Unsharp mask: each value pushed away from its neighbourhood's average.
void Sharpen(Plane& light, int32_t w, int32_t h, double amount) {
  const Plane blurred = BlurAlong(BlurAlong(light, 3, w), 3 * static_cast<size_t>(w), h);
  const auto k = static_cast<float>(amount);
  for (size_t i = 0; i < light.size(); ++i) light[i] += k * (light[i] - blurred[i]);
}

void Saturate(Plane& light, double saturation) {
  const auto s = static_cast<float>(saturation);
  for (size_t i = 0; i + 2 < light.size(); i += 3) {
    const float y = 0.2126F * light[i] + 0.7152F * light[i + 1] + 0.0722F * light[i + 2];
    for (size_t c = i; c < i + 3; ++c) light[c] = y + s * (light[c] - y);
  }
}

// The encoded values of the picture, through the linear steps when any is asked.
Plane EncodedValues(const uint8_t* rgb, size_t count, int32_t w, int32_t h, const Adjustments& a) {
  Plane values(count);
  const bool linear = a.sharpen != 0 || a.saturation != 1;
  if (!linear) {
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<float>(rgb[i] / 255.0);
    return values;
  }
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
  if (IsNeutral(a) || w < 1 || h < 1) return;
  const size_t count = 3 * static_cast<size_t>(w) * static_cast<size_t>(h);
  const Plane values = EncodedValues(rgb, count, w, h, a);
  for (size_t i = 0; i < count; ++i) rgb[i] = Tone(values[i], a);
}

}  // namespace orvan
