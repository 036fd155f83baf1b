// What a conversion is asked for: the screen options, the encoder, and the
// size of the accepted picture that every stage works over.
#pragma once

#include <cstdint>

namespace orvan {

struct ConversionOptions {
  int is_s10 = 0;        // 1 for SCREEN 10, 0 for SCREEN 12
  int y_mask = 31;       // 31 - is_s10
  int halftone = 1;      // intermediate colours on
  int bsave_header = 1;  // write the 7-byte BSAVE header
};

// The options as the dialog's three radio pairs give them.
ConversionOptions MakeConversionOptions(bool s12_checked, bool halftone_on, bool bsave_on);

// Which encoder turns the analysed picture into screen bytes. Both give the
// same bytes; the reference is the plain candidate-by-candidate search.
enum class EncoderKind { kFast, kReference };

struct EncoderSettings {
  EncoderKind kind = EncoderKind::kFast;
  int threads = 0;     // threads of the fast encoder; 0 = all hardware threads
  int64_t target = 0;  // instruction set of its kernels (one of FastKernelTargets()); 0 = the best
};

struct PictureSize {
  int32_t w = 0;
  int32_t h = 0;
};

}  // namespace orvan
