// What a conversion is asked for: the screen options, the encoder, and the
// size of the accepted picture that every stage works over.
#pragma once

#include <cstdint>

#include "format/screen_format.h"

namespace orvan {

struct ConversionOptions {
  ScreenMode screen = ScreenMode::kScreen12;
  int halftone = 1;      // intermediate colours on
  int bsave_header = 1;  // write the 7-byte BSAVE header
  // An accepted picture may be an interlaced frame of up to kMaxFrameLines
  // lines, encoded whole and written as two pages (its even lines, then its
  // odd ones); off, a picture has at most a screen's lines.
  bool interlace = false;
};

// The options as the dialog's three radio pairs give them.
ConversionOptions MakeConversionOptions(bool s12_checked, bool halftone_on, bool bsave_on);

// Which encoder turns the analysed picture into screen bytes. Both give the
// same bytes; the reference is the plain candidate-by-candidate search.
enum class EncoderKind { kFast, kReference };

// The standard encoder, or the best-quality one beside it (least error per
// dot against the stored colours, errors diffused across blocks).
enum class EncoderQuality { kStandard, kBest };

// Strength of the best-quality encoder's diffusion in 1/256: 0 diffuses
// nothing, 256 the whole error.
inline constexpr int32_t kDitherOne = 256;
// Its channel weights are 1..16: a weight of 0 would let the dot's level
// range of the fast search miss a lower level of equal error.
inline constexpr int32_t kMaxChannelWeight = 16;

struct BestSettings {
  int32_t weight[3] = {1, 1, 1};  // red, green, blue; 1, 1, 1 is the least squared error
  int32_t dither = kDitherOne / 2;
};

// Where the palette of SCREEN 10's palette dots goes: no palette dots, in
// NAME.pal beside the image, or in the image itself (one BSAVE file of video
// memory up to BASIC's palette table).
enum class PaletteDots { kNone, kFileBeside, kInImage };

struct EncoderSettings {
  EncoderKind kind = EncoderKind::kFast;
  int threads = 0;              // threads of the fast encoder; 0 = all hardware threads
  int64_t instruction_set = 0;  // of its kernels (one of FastInstructionSets()); 0 = the best
  EncoderQuality quality = EncoderQuality::kStandard;
  BestSettings best{};                            // weights and dither of the best-quality encoder
  PaletteDots palette_dots = PaletteDots::kNone;  // with the best-quality encoder in SCREEN 10
};

}  // namespace orvan
