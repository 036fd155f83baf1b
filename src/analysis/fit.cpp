#include "analysis/fit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/workspace.h"

namespace orvan {
namespace {

constexpr int32_t kMinSide = 64;
constexpr int32_t kMaxAspectTerm = 1000;

int32_t Round(double v) { return static_cast<int32_t>(std::lround(v)); }

// Four dots share one chroma pair: a picture whose width and left edge are
// whole blocks never shares a pair with the padding.
int32_t WholeBlocks(int32_t w) { return std::max(4, w & ~3); }

bool ParseTerm(std::string_view text, int32_t* value) {
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, *value);
  return error == std::errc() && ptr == end && *value >= 1 && *value <= kMaxAspectTerm;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsEncoderSize(int32_t w, int32_t h) {
  return (w & 3) == 0 && w >= kMinSide && w <= kMaxWidth && h >= kMinSide && h <= kMaxHeight;
}

bool IsEncoderSize(int32_t w, int32_t h, int32_t lines) {
  if (lines <= kScreenLines) return IsEncoderSize(w, h);
  return IsEncoderSize(w, kMaxHeight) && h > kMaxHeight && h <= kMaxFrameLines;
}

FitPlan PlanFit(int32_t source_w, int32_t source_h, const FitSettings& settings) {
  FitPlan plan;
  plan.crop_w = source_w;
  plan.crop_h = source_h;
  // The encoder's own sizes are taken as they are, whatever the fit: so the
  // same pixels give the same bytes in any file format and with any option.
  if (IsEncoderSize(source_w, source_h, settings.lines)) {
    plan.w = plan.screen_w = source_w;
    plan.h = plan.screen_h = source_h;
    return plan;
  }
  plan.fitted = true;
  plan.screen_w = kLineBytes;
  plan.screen_h = settings.lines;
  const double screen_w = kLineBytes;
  const double screen_h = settings.lines;
  // An interlaced frame's dot is as wide as a screen's and half as tall.
  const double frame_factor = settings.lines > kScreenLines ? 2.0 : 1.0;
  const double aspect = frame_factor * settings.aspect.w / settings.aspect.h;
  const double src_w = source_w;
  const double src_h = source_h;
  // Shrinking only: neither the lines nor the dots may grow, and a dot wider
  // than square takes less than one source column.
  const double largest = settings.enlarge ? HUGE_VAL : std::min(1.0, aspect);

  if (settings.mode == FitMode::kStretch) {
    const double sx = settings.enlarge ? screen_w / src_w : std::min(1.0, screen_w / src_w);
    const double sy = settings.enlarge ? screen_h / src_h : std::min(1.0, screen_h / src_h);
    plan.w = WholeBlocks(std::clamp(Round(src_w * sx), 1, kLineBytes));
    plan.h = std::clamp(Round(src_h * sy), 1, settings.lines);
  } else {
    // s: screen lines per source row; a dot spans aspect / s source columns.
    const double fit_lines = screen_h / src_h;
    const double fit_dots = screen_w * aspect / src_w;
    double s = settings.mode == FitMode::kContain ? std::min(fit_lines, fit_dots)
                                                  : std::max(fit_lines, fit_dots);
    s = std::min(s, largest);
    plan.w = WholeBlocks(std::clamp(Round(src_w * s / aspect), 1, kLineBytes));
    plan.h = std::clamp(Round(src_h * s), 1, settings.lines);
    if (settings.mode == FitMode::kCover) {
      plan.crop_w = std::clamp(Round(plan.w * aspect / s), 1, source_w);
      plan.crop_h = std::clamp(Round(plan.h / s), 1, source_h);
      plan.crop_x = (source_w - plan.crop_w) / 2;
      plan.crop_y = (source_h - plan.crop_h) / 2;
    }
  }
  plan.x = ((kLineBytes - plan.w) / 2) & ~3;
  plan.y = (settings.lines - plan.h) / 2;
  return plan;
}

std::optional<FitMode> ParseFitMode(std::string_view text) {
  if (text == "contain") return FitMode::kContain;
  if (text == "cover") return FitMode::kCover;
  if (text == "stretch") return FitMode::kStretch;
  return std::nullopt;
}

std::optional<PixelAspect> ParsePixelAspect(std::string_view text) {
  if (text == "square") return PixelAspect{1, 1};
  if (text == "ntsc") return PixelAspect{8, 7};
  if (text == "pal") return PixelAspect{137, 100};
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  PixelAspect aspect;
  if (!ParseTerm(text.substr(0, colon), &aspect.w) || !ParseTerm(text.substr(colon + 1), &aspect.h))
    return std::nullopt;
  return aspect;
}

bool ParseBackground(std::string_view text, uint8_t rgb[3]) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return false;
  for (size_t c = 0; c < 3; ++c) {
    const int high = HexDigit(text[2 * c]);
    const int low = HexDigit(text[2 * c + 1]);
    if (high < 0 || low < 0) return false;
    rgb[c] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace orvan
