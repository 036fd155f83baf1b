// One conversion from a path text to the message that ends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/file_access.h"
#include "conversion/workspace.h"
#include "encoder/best_rule.h"

namespace orvan {

struct ConversionOptions {
  int is_s10 = 0;        // 1 for SCREEN 10, 0 for SCREEN 12
  int y_mask = 31;       // 31 - is_s10
  int halftone = 1;      // intermediate colours on
  int bsave_header = 1;  // write the 7-byte BSAVE header
};

// The options as the dialog's three radio pairs give them.
ConversionOptions MakeConversionOptions(bool s12_checked, bool halftone_on, bool bsave_on);

// What a finished run produced, for front ends that report more than the text.
struct ConversionReport {
  int32_t w = 0;
  int32_t h = 0;
  int64_t weighted_error = 0;  // sum of the kept block totals
  std::string output_path;     // set once the output name is formed
};

// Which encoder turns the analysed picture into screen bytes. Both give the
// same bytes; the reference is the plain candidate-by-candidate search.
enum class EncoderKind { kFast, kReference };

// The standard encoder, or the best-quality one beside it (least error per
// dot against the stored colours, errors diffused across blocks).
enum class EncoderQuality { kStandard, kBest };

struct EncoderSettings {
  EncoderKind kind = EncoderKind::kFast;
  int threads = 0;  // threads of the fast encoder; 0 = all hardware threads
  EncoderQuality quality = EncoderQuality::kStandard;
  BestSettings best{};  // weights and dither of the best-quality encoder
};

// Runs one conversion and returns the text to show (never empty). A FileError
// raised by the file layer is not caught: the run stops and the error goes on
// to the caller; the workspace stays usable for the next run.
StatusText ConversionJob(Workspace& workspace, std::string_view path_text,
                         const ConversionOptions& options, ConversionReport* report = nullptr);

// The same with a chosen encoder (the form above uses EncoderSettings{}).
StatusText ConversionJob(Workspace& workspace, std::string_view path_text,
                         const ConversionOptions& options, const EncoderSettings& encoder,
                         ConversionReport* report = nullptr);

// The stages between the load and the output name, in memory: accepts or
// refuses the picture (kMsgCannotConvert), then quantises `source` in place,
// analyses it, builds the palette, encodes into `screen` (SCREEN_BUFFER_SIZE
// bytes) with the chosen encoder and fills its BSAVE header. Returns an empty
// text on success.
StatusText ConvertInMemory(Workspace& workspace, uint8_t* source, int32_t length,
                           const ConversionOptions& options, uint8_t* screen,
                           ConversionReport* report = nullptr,
                           const EncoderSettings& encoder = EncoderSettings{});

// Path helpers of the job, exposed for the front ends and tests.
std::string TrimTrailingWhiteSpace(std::string_view text);
bool HasBmpSuffix(std::string_view trimmed);
// True when `text` ends in `suffix`, ASCII letters in any case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

}  // namespace orvan
