// One conversion: a request, a picture's source and an image's sink in, the
// status and the report out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/adjust.h"
#include "analysis/fit.h"
#include "conversion/ends.h"
#include "core/options.h"
#include "core/workspace.h"
#include "format/screen_palette.h"
#include "format/status.h"

namespace orvan {

// What a finished run produced, for front ends that report more than the text.
struct ConversionReport {
  // What the run ended in: the outcome of the status Convert returns, and
  // its path when a read or a write failed in the system.
  Outcome outcome = Outcome::kFinished;
  std::string source_path;     // the name of the picture read: a path less its trailing white space
  std::string error_path;      // the file a failure of the system concerns, else empty
  int64_t source_length = -1;  // the bytes of the picture, once read
  int32_t w = 0;
  int32_t h = 0;
  int64_t weighted_error = 0;  // sum of the kept block totals
  std::string output_path;     // set once the output name is formed ("-": a stream)
  // An interlaced frame (h above a screen's lines) is written as two pages:
  // output_path is then page 0's image (the even lines) and this page 1's
  // (the odd lines); empty for any other picture.
  std::string second_page_path;
  // A picture outside the exact acceptance: its own size and the size it
  // was fitted to (fitted false: converted at its own size, top left).
  bool decoded = false;
  bool fitted = false;
  int32_t source_w = 0;
  int32_t source_h = 0;
  int32_t fitted_w = 0;
  int32_t fitted_h = 0;
  std::string why;  // why a picture was refused, when more can be said than the text
  // The picture as the encoder got it, in its 8-bit colours (w x h, top line
  // first): a decoded picture always, an accepted BMP when keep_pixels asks.
  std::vector<uint8_t> picture_rgb;
  // The h lines written (a frame's in its order), when keep_pixels asks.
  std::vector<uint8_t> screen_lines;
  // With palette dots: their palette, and the palette file written beside
  // the image (empty when the palette is in the image itself).
  bool has_palette = false;
  ScreenPalette palette;
  std::string palette_path;
};

// What the command line adds to a run: pictures of any kind, fitted to the
// screen, and another folder for the image. The defaults are the exact
// behaviour: accepted BMPs alone.
struct PictureSettings {
  bool strict = true;  // false: any picture the decoder reads, fitted when needed
  FitSettings fit;
  // Applied to the picture as fitted, the padding included, just before it
  // is encoded (an accepted BMP is fitted at its own size, in a strict run
  // too: the command line refuses them beside --strict, which promises the
  // dialog's bytes).
  Adjustments adjustments;
  std::string output_dir;  // the folder of the image; empty: beside the source
  // The report keeps the pixels the encoder got and the lines written, for
  // a preview and the figures without reading the files back.
  bool keep_pixels = false;
};

// Why an accepted BMP taller than a frame is refused where frames are taken.
inline constexpr const char* kTallerThanFrameReason =
    "a BMP of more than 424 lines: an interlaced picture has at most 424";

// The largest file taken when strict is off (a picture's file, not its dots).
inline constexpr int32_t kMaxPictureFileLength = 256 << 20;

// What a conversion is asked for.
struct ConversionRequest {
  ConversionOptions options;
  EncoderSettings encoder;  // EncoderSettings{}: the fast standard encoder
  PictureSettings picture;  // PictureSettings{}: accepted BMPs alone, beside the source
};

// Runs one conversion: reads the picture from `source`, converts it and
// writes the image file to `sink` under the name the request gives it. The
// status says how it ended, the report what was made. Nothing is thrown:
// memory that cannot be had ends the run in kNoMemory, a failure of the
// system while the picture is read in kReadError and while the image is
// written in kCannotCreate, with the system's text about the file. The
// workspace stays usable for the next run.
Status Convert(Workspace& workspace, const ConversionRequest& request, PictureSource& source,
               ImageSink& sink, ConversionReport* report = nullptr);

// The image a run of `path_text` would write: the job's own naming rule, for
// front ends that must know it beforehand.
std::string PlannedImagePath(std::string_view path_text, const ConversionOptions& options,
                             const PictureSettings& picture = PictureSettings{});


}  // namespace orvan
