// One conversion from a path text to the message that ends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/adjust.h"
#include "analysis/fit.h"
#include "platform/file_access.h"
#include "core/options.h"
#include "core/workspace.h"

namespace orvan {

// What a finished run produced, for front ends that report more than the text.
struct ConversionReport {
  // What the run ended in. The text ConversionJob returns is MessageOf it,
  // possibly followed by a reason, or, when a read or a write failed in the
  // system, the system's own text about error_path.
  Outcome outcome = Outcome::kFinished;
  std::string source_path;  // the file the run read: the path text less its trailing white space
  std::string error_path;   // the file a failure of the system concerns, else empty
  int32_t w = 0;
  int32_t h = 0;
  int64_t weighted_error = 0;  // sum of the kept block totals
  std::string output_path;     // set once the output name is formed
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
  std::vector<uint8_t> screen_lines;  // the h lines written, when keep_pixels asks
};

// What the command line adds to a run: pictures of any kind, fitted to the
// screen, and another folder for the image. The defaults are the exact
// behaviour: accepted BMPs alone.
struct PictureSettings {
  bool strict = true;      // false: any picture the decoder reads, fitted when needed
  FitSettings fit;
  // Applied to the picture as fitted, the padding included, just before it
  // is encoded (an accepted BMP is fitted at its own size). Strict runs keep
  // the dialog's bytes and leave them out.
  Adjustments adjustments;
  std::string output_dir;  // the folder of the image; empty: beside the source
  // The report keeps the pixels the encoder got and the lines written, for
  // a preview and the figures without reading the files back.
  bool keep_pixels = false;
};

// The largest file taken when strict is off (a picture's file, not its dots).
inline constexpr int32_t kMaxPictureFileLength = 256 << 20;

// Runs one conversion and returns the text to show (never empty); the
// report says which outcome it is. Nothing is thrown: memory that cannot be
// had ends the run in kNoMemory, a failure of the system while the file is
// read in kReadError and while the image is written in kCannotCreate, with
// the system's text. The workspace stays usable for the next run.
StatusText ConversionJob(Workspace& workspace, std::string_view path_text,
                         const ConversionOptions& options, ConversionReport* report = nullptr);

// The same with a chosen encoder (the form above uses EncoderSettings{}).
StatusText ConversionJob(Workspace& workspace, std::string_view path_text,
                         const ConversionOptions& options, const EncoderSettings& encoder,
                         ConversionReport* report = nullptr);

// The same with the command line's settings: with strict off any picture the
// decoder reads is converted (fitted when its size is not the encoder's),
// and the image goes into picture.output_dir when that is set.
StatusText ConversionJob(Workspace& workspace, std::string_view path_text,
                         const ConversionOptions& options, const EncoderSettings& encoder,
                         const PictureSettings& picture, ConversionReport* report = nullptr);

// The stages between the load and the output name, in memory: accepts or
// refuses the picture (kMsgCannotConvert), then runs ConvertPicture (which
// rewrites `source` in place) into `screen` (SCREEN_BUFFER_SIZE bytes) and
// fills its BSAVE header. Returns an empty text on success.
StatusText ConvertInMemory(Workspace& workspace, uint8_t* source, int32_t length,
                           const ConversionOptions& options, uint8_t* screen,
                           ConversionReport* report = nullptr,
                           const EncoderSettings& encoder = EncoderSettings{});

// The stages between the load and the saving, for a picture in memory: as
// ConvertInMemory when the exact acceptance takes it (or `picture.strict`),
// otherwise decoded and fitted first. `name` is the file's name (a BMP name
// is taken as it is); the image is left in `screen`, the registry may hold a
// block more for the caller to release.
StatusText ConvertPictureBytes(Workspace& workspace, std::string_view name, uint8_t* source,
                               int32_t length, const ConversionOptions& options,
                               const EncoderSettings& encoder, const PictureSettings& picture,
                               uint8_t* screen, ConversionReport* report);
// The image a run of `path_text` would write: the job's own naming rule, for
// front ends that must know it beforehand.
std::string PlannedImagePath(std::string_view path_text, const ConversionOptions& options,
                             const PictureSettings& picture = PictureSettings{});


}  // namespace orvan
