// Where a picture of any size goes on the screen: the part of it that is
// shown, the size it is resampled to and its place on the 256 x lines screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvan {

enum class FitMode {
  kContain,  // the whole picture, its shape kept, padded to the screen
  kCover,    // the screen filled, its shape kept, the overflow cropped
  kStretch,  // the screen filled, the shape given up
};

// The shape of one dot where the user looks at it: width : height.
struct PixelAspect {
  int32_t w = 1;
  int32_t h = 1;
};

struct FitSettings {
  FitMode mode = FitMode::kContain;
  bool enlarge = false;  // false: a picture is only ever shrunk
  PixelAspect aspect;    // square dots by default
  // The screen height to fit into: 212 or 192, or an interlaced frame's 424
  // or 384, whose dots are half as tall for the same pixel aspect.
  int32_t lines = 212;
  uint8_t background[3] = {};  // red, green, blue of the padding and under alpha
};

struct FitPlan {
  bool fitted = false;  // false: taken as it is, at its own size, top left
  // The part of the source that is shown (all of it but for cover).
  int32_t crop_x = 0;
  int32_t crop_y = 0;
  int32_t crop_w = 0;
  int32_t crop_h = 0;
  // Its size on the screen and its top left corner there.
  int32_t w = 0;
  int32_t h = 0;
  int32_t x = 0;
  int32_t y = 0;
  // The picture the encoder gets: the source itself, or the whole screen.
  int32_t screen_w = 0;
  int32_t screen_h = 0;
};

// True when the encoder takes a picture of this size as it is.
bool IsEncoderSize(int32_t w, int32_t h);
// The same where the screen has `lines` lines: an interlaced frame's lines
// take a picture taller than a screen and of at most a frame's lines as it
// is; one of a screen's size is fitted into the frame like any other.
bool IsEncoderSize(int32_t w, int32_t h, int32_t lines);

// The plan for a source of w x h dots (after its orientation is applied).
// A picture of an encoder size is taken as it is, as an accepted BMP is.
FitPlan PlanFit(int32_t source_w, int32_t source_h, const FitSettings& settings);

// "contain", "cover", "stretch".
std::optional<FitMode> ParseFitMode(std::string_view text);
// "square" (1:1), "ntsc" (8:7), "pal" (1.37:1, as 137:100) or "W:H" with
// whole numbers from 1 to 1000.
std::optional<PixelAspect> ParsePixelAspect(std::string_view text);
// "RRGGBB" in hexadecimal, with or without a leading '#'.
bool ParseBackground(std::string_view text, uint8_t rgb[3]);

}  // namespace orvan
