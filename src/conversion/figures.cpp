/*
 * Decodes the report's screen lines back to RGB and compares them with the picture kept in the
 * same report; the weighted error is passed through as the encoder left it.
 */
#include "conversion/figures.h"

#include "preview/preview_image.h"
#include "preview/screen_decoder.h"

namespace orvan {

ConversionFigures MeasureConversion(const ConversionReport& report, ScreenMode screen_mode) {
  // Stays empty when the report holds no screen lines.
  RgbPicture shown;
  // Palette dots show the run's own palette.
  if (!report.screen_lines.empty()) {
    DecodeScreenLines(report.screen_lines.data(), report.h, screen_mode, &shown,
                      report.has_palette ? &report.palette : nullptr);
  }
  ConversionFigures figures;
  figures.psnr = PeakSignalToNoise(RgbPicture{report.w, report.h, report.picture_rgb}, shown);
  figures.weighted_error = report.weighted_error;
  return figures;
}

}  // namespace orvan
