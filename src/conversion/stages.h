// The stages of a conversion and their order, in one place: one after the
// other for the reference encoder, and the same stages on a shared schedule
// of threads for the fast one.
//
// Internal to the core: the job runs these; the tests, the fuzzer and the
// benchmark call them directly. Front ends use conversion/job.h.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "core/workspace.h"
#include "encoder/standard/bound_search.h"
#include "format/screen_palette.h"
#include "format/status.h"

namespace orvan {

struct ConversionReport;

// The stages between the load and the output, in memory: accepts or refuses
// the picture (kCannotConvert), then runs ConvertPicture (which rewrites
// `source` in place) into `screen` (SCREEN_BUFFER_SIZE bytes, or
// kFrameBufferSize with options.interlace) and fills its BSAVE header; the
// report, when given, gets the size and the weighted error. The job runs it
// for every picture the encoder gets.
Status ConvertInMemory(Workspace& workspace, uint8_t* source, int32_t length,
                       const ConversionOptions& options, ScreenBuffer screen,
                       ConversionReport* report = nullptr,
                       const EncoderSettings& encoder = EncoderSettings{});

// The analysis of an accepted picture, stage after stage: the colour tables,
// the quantising pass (which rewrites the pixel bytes of `source` in place),
// the activity and weights, the smoothness flags and the candidate palette.
void AnalysePicture(Workspace& ws, uint8_t* source, PictureSize size,
                    const ConversionOptions& options);

// The analysis and the encoding into `screen` (ScreenBufferSize(size.h) bytes,
// cleared first; the header is the caller's) with the chosen encoder.
// Returns the sum of the kept block totals. The reference runs
// AnalysePicture, then EncodePicture; the fast encoder runs the same stages
// shared among its threads, and leaves the workspace, `source` and `screen`
// exactly as they do. With encoder.palette_dots the best-quality encoder
// uses palette dots and *palette gets their palette (which must be given).
int64_t ConvertPicture(Workspace& ws, uint8_t* source, PictureSize size,
                       const ConversionOptions& options, const EncoderSettings& encoder,
                       ScreenBuffer screen, ScreenPalette* palette = nullptr);

// For the tests, the fuzzer and the benchmark.
//
// The fast encoder alone over a workspace that AnalysePicture has filled:
// the last phases of the shared schedule. The same contract and result as
// EncodePicture, whatever the number of threads or the instruction set.
int64_t EncodePictureFast(Workspace& ws, const uint8_t* source, PictureSize size,
                          const ConversionOptions& options, const EncoderSettings& encoder,
                          ScreenBuffer screen);

// EncodePictureFast on one thread, returning what the block searches cost
// over the whole picture instead of the sum.
SearchWork CountSearchWork(Workspace& ws, const uint8_t* source, PictureSize size,
                           const ConversionOptions& options, ScreenBuffer screen);

// The tables of the options' screen mode built by the fast encoder's own
// table phases on `threads` threads, as a run without the program's own
// tables builds them: the level tables into the workspace's FastLevelTables,
// the range tables into `ranges`. The workspace's palette is built for it.
void BuildRangeTablesShared(Workspace& ws, const ConversionOptions& options, int threads,
                            RangeTables& ranges);

}  // namespace orvan
