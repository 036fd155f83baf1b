// The figures of a finished conversion: how far the image, as the machine
// shows it, is from the picture the encoder got.
#pragma once

#include <cstdint>

#include "conversion/job.h"

namespace orvan {

struct ConversionFigures {
  double psnr = 0;             // dB over the picture's dots and channels; infinite when equal
  int64_t weighted_error = 0;  // the encoder's own sum of the kept block totals
};

// The figures of a run whose report kept its pixels (PictureSettings's
// keep_pixels): the screen lines decoded in `screen_mode` against the
// picture as it came, or as it was fitted to the screen.
ConversionFigures MeasureConversion(const ConversionReport& report, ScreenMode screen_mode);

}  // namespace orvan
