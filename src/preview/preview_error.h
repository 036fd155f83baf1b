// How reading a screen image for its preview, or writing a preview PNG, can
// fail: its own type, so that callers branch on the cause and the job's
// outcomes keep to the conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/status.h"

namespace orvan {

enum class PreviewError {
  kNone,
  // The file layer refused to read or write the file, or the system failed
  // while it did; `file` is its status.
  kFileRefused,
  // `length` bytes: no number of whole screen lines, bare or behind a BSAVE
  // header.
  kNotScreenLength,
  // `length` bytes would be lines behind a BSAVE header, but the first byte
  // is not the header's 0xFE.
  kNoBsaveMark,
  // libpng could not encode the picture; `reason` is its own message.
  kCannotEncodePng,
  // The image's palette (a whole image's own, or the palette file beside
  // it) is there but damaged or unreadable; `reason` is its one line.
  kPaletteRefused,
  // A SCREEN 10 image has palette dots, and neither is it a whole image nor
  // is its palette file there; `reason` is the palette file looked for.
  kPaletteMissing,
  // Page 0 of an interlaced pair has `lines[0]` lines and the page 1 beside
  // it `lines[1]`: no frame's two pages.
  kPagesUnpaired,
};

struct PreviewResult {
  PreviewError error = PreviewError::kNone;
  Status file;            // for kFileRefused
  int64_t length = 0;     // for kNotScreenLength and kNoBsaveMark
  std::string reason;     // libpng's text, for kCannotEncodePng
  std::string about;      // the file the failure is about
  int32_t lines[2] = {};  // for kPagesUnpaired
};

// The text shown for a result (empty for kNone); the same words whichever
// front end shows it.
inline std::string MessageOf(const PreviewResult& result) {
  switch (result.error) {
    case PreviewError::kNone:
      return {};
    case PreviewError::kFileRefused:
      // The system's own text says all of a failure it had part-way.
      return result.file.system_failure() ? result.file.reason : MessageOf(result.file);
    case PreviewError::kNotScreenLength:
      return "not a screen image: " + std::to_string(result.length) +
             " bytes; a screen image is 256 x h bytes, or 256 x h + 7 beginning with 0xFE (BSAVE "
             "header), for h = 1..212";
    case PreviewError::kNoBsaveMark:
      return "not a screen image: " + std::to_string(result.length) +
             " bytes would be 256 x h + 7 with a BSAVE header, but the first byte is not 0xFE";
    case PreviewError::kCannotEncodePng:
      return "cannot encode PNG: " + result.reason;
    case PreviewError::kPaletteRefused:
      return "palette not shown: " + result.reason;
    case PreviewError::kPaletteMissing:
      return "palette dots without their palette: " + result.reason + " is not there";
    case PreviewError::kPagesUnpaired:
      return "not an interlaced pair: page 0 has " + std::to_string(result.lines[0]) +
             " lines and page 1 " + std::to_string(result.lines[1]) +
             "; page 0 has as many lines as page 1, or one more";
  }
  return {};
}

// The file layer's status as a result about `path`.
PreviewResult FromFileLayer(Status status, std::string_view path);

}  // namespace orvan
