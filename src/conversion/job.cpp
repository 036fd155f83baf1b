#include "conversion/job.h"

#include <new>

#include "analysis/picture_decoder.h"
#include "analysis/source_image.h"
#include "conversion/job_internal.h"
#include "conversion/stages.h"
#include "format/path_text.h"
#include "output/screen_file.h"

#include <utility>

namespace orvan {
namespace {

// Releases every buffer of the run however it ends, also when a file error
// leaves it early, so that aborted runs never pile up in the registry.
class RunBuffers {
 public:
  explicit RunBuffers(BufferRegistry& registry) : registry_(registry) {}
  RunBuffers(const RunBuffers&) = delete;
  RunBuffers& operator=(const RunBuffers&) = delete;
  ~RunBuffers() { registry_.Request(0); }

 private:
  BufferRegistry& registry_;
};

// A picture that today's acceptance takes goes to the encoder as it is, so
// its bytes never change; a file under another name only when it is a BMP.
bool TakenAsItIs(std::string_view path, const uint8_t* source, int32_t length) {
  PictureSize size;
  if (!AcceptSourceImage(source, length, &size)) return false;
  return HasBmpSuffix(path) || (length >= 2 && source[0] == 'B' && source[1] == 'M');
}

// Any other picture: decoded, fitted, and handed to the same stages as an
// accepted BMP of the same pixels.
StatusText ConvertDecodedPicture(Workspace& ws, const uint8_t* file, int32_t length,
                                 const ConversionOptions& options, const FitSettings& fit,
                                 uint8_t* screen, ConversionReport* report,
                                 const EncoderSettings& encoder) {
  DecodedPicture picture;
  if (!DecodePicture(file, static_cast<size_t>(length), fit, &picture, &report->why)) {
    return kMsgCannotConvert;
  }
  const FitPlan& plan = picture.plan;
  const int32_t bmp_length = kPixelOffset + 3 * plan.screen_w * plan.screen_h;
  auto* bmp = static_cast<uint8_t*>(ws.Registry.Request(static_cast<uint32_t>(bmp_length)));
  if (bmp == nullptr) return kMsgNoMemory;
  WriteAcceptedBmp(picture.rgb.data(), plan.screen_w, plan.screen_h, bmp);
  StatusText status = ConvertInMemory(ws, bmp, bmp_length, options, screen, report, encoder);
  report->decoded = true;
  report->fitted = plan.fitted;
  report->source_w = picture.source_w;
  report->source_h = picture.source_h;
  report->fitted_w = plan.w;
  report->fitted_h = plan.h;
  report->picture_rgb = std::move(picture.rgb);
  return status;
}

// Whether the file's first bytes are those of a format the decoder reads
// (an accepted BMP's among them). The Windows program decodes no such
// format, and says so in its own words.
#ifdef _WIN32
constexpr HeadCheck kPictureHeadCheck = nullptr;
#else
bool KnownPictureHead(const uint8_t* head, size_t length) {
  return SniffPictureFormat(head, length) != PictureFormat::kUnknown;
}
constexpr HeadCheck kPictureHeadCheck = KnownPictureHead;
#endif

}  // namespace


ConversionOptions MakeConversionOptions(bool s12_checked, bool halftone_on, bool bsave_on) {
  ConversionOptions options;
  options.screen = s12_checked ? ScreenMode::kScreen12 : ScreenMode::kScreen10;
  options.halftone = halftone_on ? 1 : 0;
  options.bsave_header = bsave_on ? 1 : 0;
  return options;
}

StatusText ConvertInMemory(Workspace& ws, uint8_t* source, int32_t length,
                           const ConversionOptions& options, uint8_t* screen,
                           ConversionReport* report, const EncoderSettings& encoder) {
  PictureSize size;
  if (!AcceptSourceImage(source, length, &size)) return kMsgCannotConvert;
  const int64_t error = ConvertPicture(ws, source, size, options, encoder, screen);
  FillBsaveHeader(screen, size.h);
  if (report != nullptr) {
    report->w = size.w;
    report->h = size.h;
    report->weighted_error = error;
  }
  return {};
}

StatusText ConvertPictureBytes(Workspace& ws, std::string_view name, uint8_t* source,
                               int32_t length, const ConversionOptions& options,
                               const EncoderSettings& encoder, const PictureSettings& picture,
                               uint8_t* screen, ConversionReport* report) {
  if (picture.strict || TakenAsItIs(name, source, length)) {
    // Kept before the stages quantise the pixels in place.
    PictureSize size;
    if (picture.keep_pixels && AcceptSourceImage(source, length, &size)) {
      ReadAcceptedBmp(source, size, &report->picture_rgb);
    }
    return ConvertInMemory(ws, source, length, options, screen, report, encoder);
  }
  return ConvertDecodedPicture(ws, source, length, options, picture.fit, screen, report, encoder);
}

StatusText ConversionJob(Workspace& ws, std::string_view path_text,
                         const ConversionOptions& options, ConversionReport* report) {
  return ConversionJob(ws, path_text, options, EncoderSettings{}, report);
}

namespace {

StatusText RunConversion(Workspace& ws, const std::string& path, const ConversionOptions& options,
                         const EncoderSettings& encoder, const PictureSettings& picture,
                         const WriteStrategy& strategy, ConversionReport& run) {
  if (picture.strict && !HasBmpSuffix(path)) return kMsgSpecifyBmp;

  BufferRegistry& registry = ws.Registry;
  RunBuffers run_buffers(registry);
  uint8_t* source = nullptr;
  int32_t length = -1;
  // A file longer than any picture we accept is refused on its size alone,
  // with the same text as any other refused picture; one whose first bytes
  // are no picture's, on them, before the rest is read.
  StatusText status = LoadWholeFile(registry, path, 0, &source, &length,
                                    picture.strict ? kMaxSourceLength : kMaxPictureFileLength,
                                    picture.strict ? nullptr : kPictureHeadCheck);
  if (status == kMsgCannotConvert && length >= 0 && !picture.strict) run.why = kUnknownFormatReason;
  if (status.empty()) {
    auto* screen = static_cast<uint8_t*>(registry.Request(SCREEN_BUFFER_SIZE));
    if (screen == nullptr) return kMsgNoMemory;
    status = ConvertPictureBytes(ws, path, source, length, options, encoder, picture, screen, &run);
    if (status.empty()) {
      run.output_path = ScreenImagePath(path, options.screen, picture.output_dir);
      status = SaveScreenImage(screen, run.h, options.bsave_header, run.output_path, strategy);
      if (picture.keep_pixels) {
        run.screen_lines.assign(screen + kHeaderSize, screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * run.h);
      }
    }
  }
  registry.Request(0);
  return status;
}

}  // namespace

StatusText ConversionJob(Workspace& ws, std::string_view path_text,
                         const ConversionOptions& options, const EncoderSettings& encoder,
                         ConversionReport* report) {
  return ConversionJob(ws, path_text, options, encoder, PictureSettings{}, report);
}

StatusText ConversionJob(Workspace& ws, std::string_view path_text,
                         const ConversionOptions& options, const EncoderSettings& encoder,
                         const PictureSettings& picture, ConversionReport* report) {
  return ConversionJobWith(ws, path_text, options, encoder, picture, report, WriteStrategy{});
}

StatusText ConversionJobWith(Workspace& ws, std::string_view path_text,
                             const ConversionOptions& options, const EncoderSettings& encoder,
                             const PictureSettings& picture, ConversionReport* report,
                             const WriteStrategy& strategy) {
  // Every way out of the stages ends here as an outcome; the run's buffers
  // have been released on the way out.
  ConversionReport run;
  StatusText text;
  try {
    run.source_path = TrimTrailingWhiteSpace(path_text);
    text = RunConversion(ws, run.source_path, options, encoder, picture, strategy, run);
    run.outcome = OutcomeOf(text);
    if (text.empty()) text = kMsgFinished;
  } catch (const FileError& error) {
    // The system failed to read the source or to write the image: its own
    // text says how, about the file it names.
    run.outcome = error.path() == run.output_path ? Outcome::kCannotCreate : Outcome::kReadError;
    run.error_path = error.path();
    text = error.what();
  } catch (const std::bad_alloc&) {
    // Any allocation of the run (the fast encoder's tables, a name, a thread's
    // bookkeeping) that finds no memory ends this file alone, with the same
    // words as a buffer the registry could not give.
    run.outcome = Outcome::kNoMemory;
    text = kMsgNoMemory;
  }
  if (report != nullptr) *report = std::move(run);
  return text;
}

std::string PlannedImagePath(std::string_view path_text, const ConversionOptions& options,
                             const PictureSettings& picture) {
  return ScreenImagePath(TrimTrailingWhiteSpace(path_text), options.screen, picture.output_dir);
}

}  // namespace orvan
