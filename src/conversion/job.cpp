#include "conversion/job.h"

#include <new>

#include "analysis/picture_decoder.h"
#include "analysis/source_image.h"
#include "conversion/stages.h"
#include "format/path_text.h"
#include "output/screen_file.h"
#include "preview/screen_palette_lookup.h"

#include <utility>
#include <vector>

namespace orvan {
namespace {

// A palette file goes beside the image: a stream or memory has no beside.
constexpr const char* kNoPlaceForPaletteReason =
    "the palette file NAME.pal goes beside the image, and a stream has no place beside it";

// Releases every buffer of the run however it ends, also when a failure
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

// The exact acceptance of the options: a screen's picture, or with
// interlace a frame's.
bool AcceptPicture(const uint8_t* source, int32_t length, const ConversionOptions& options,
                   PictureSize* size) {
  return options.interlace ? AcceptFrameImage(source, length, size)
                           : AcceptSourceImage(source, length, size);
}

bool NamedBmp(std::string_view path, const uint8_t* source, int32_t length) {
  return HasBmpSuffix(path) || (length >= 2 && source[0] == 'B' && source[1] == 'M');
}

// A picture that today's acceptance takes goes to the encoder as it is, so
// its bytes never change; a file under another name only when it is a BMP.
bool TakenAsItIs(std::string_view path, const uint8_t* source, int32_t length,
                 const ConversionOptions& options) {
  PictureSize size;
  if (!AcceptPicture(source, length, options, &size)) return false;
  return NamedBmp(path, source, length);
}

// The image of h lines in `screen` (a conversion's buffer, header room
// first) to the sink: with the palette in it as one whole image, which
// BLOAD needs with its header whatever --bsave says, or as the lines alone.
Status WriteImage(const uint8_t* screen, int32_t h, int bsave_header, PaletteDots palette_dots,
                  const ScreenPalette& palette, const std::string& destination, ImageSink& sink) {
  if (palette_dots == PaletteDots::kInImage) {
    std::vector<uint8_t> whole(kWholeImageLength);
    WriteWholeImage(screen + kHeaderSize, h, palette, whole.data());
    return sink.Write(destination, whole.data(), kWholeImageLength);
  }
  const uint8_t* first = screen + (bsave_header != 0 ? 0 : kHeaderSize);
  return sink.Write(destination, first, ScreenImageLength(h, bsave_header));
}

// Page 0 and page 1 of a converted frame, each an image of its own under
// the planned image's name with "-0" or "-1"; both pages show the frame's
// one palette.
Status WriteFramePages(BufferRegistry& registry, const uint8_t* frame, const std::string& planned,
                       int bsave_header, PaletteDots palette_dots, ImageSink& sink,
                       ConversionReport& run) {
  auto* page = static_cast<uint8_t*>(registry.Request(SCREEN_BUFFER_SIZE));
  if (page == nullptr) return Failed(Outcome::kNoMemory);
  run.output_path = sink.Destination(PageImagePath(planned, 0));
  run.second_page_path = sink.Destination(PageImagePath(planned, 1));
  for (int number = 0; number < 2; ++number) {
    const int32_t lines = SplitFramePage(frame, run.h, number, page);
    Status status = WriteImage(page, lines, bsave_header, palette_dots, run.palette,
                               number == 0 ? run.output_path : run.second_page_path, sink);
    if (!status.ok()) return status;
  }
  return {};
}

// Any other picture: decoded, fitted, and handed to the same stages as an
// accepted BMP of the same pixels.
Status ConvertDecodedPicture(Workspace& ws, const uint8_t* file, int32_t length,
                             const ConversionOptions& options, const PictureSettings& settings,
                             ScreenBuffer screen, ConversionReport* report,
                             const EncoderSettings& encoder) {
  DecodedPicture picture;
  Status decoded = DecodePicture(file, static_cast<size_t>(length), settings.fit, &picture);
  if (!decoded.ok()) {
    // The decoder's reason is a line of its own beside the message.
    report->why = std::move(decoded.reason);
    return Failed(decoded.outcome);
  }
  const FitPlan& plan = picture.plan;
  AdjustPicture(picture.rgb.data(), plan.screen_w, plan.screen_h, settings.adjustments);
  const int32_t bmp_length = kPixelOffset + 3 * plan.screen_w * plan.screen_h;
  auto* bmp = static_cast<uint8_t*>(ws.Registry.Request(static_cast<uint32_t>(bmp_length)));
  if (bmp == nullptr) return Failed(Outcome::kNoMemory);
  WriteAcceptedBmp(picture.rgb.data(), plan.screen_w, plan.screen_h, bmp);
  Status status = ConvertInMemory(ws, bmp, bmp_length, options, screen, report, encoder);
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

// The stages between the load and the output: as ConvertInMemory when the
// exact acceptance takes the picture (or the request is strict), otherwise
// decoded and fitted first. The image is left in `screen`; the registry may
// hold a block more for the caller to release.
Status ConvertPictureBytes(Workspace& ws, const std::string& name, uint8_t* source, int32_t length,
                           const ConversionRequest& request, ScreenBuffer screen,
                           ConversionReport* report) {
  const PictureSettings& picture = request.picture;
  const ConversionOptions& options = request.options;
  if (options.interlace && NamedBmp(name, source, length) && IsTallerThanFrame(source, length)) {
    report->why = kTallerThanFrameReason;
    return Failed(Outcome::kCannotConvert);
  }
  if (picture.strict || TakenAsItIs(name, source, length, options)) {
    // Adjusted and kept before the stages quantise the pixels in place.
    PictureSize size;
    if (AcceptPicture(source, length, options, &size)) {
      std::vector<uint8_t> rgb;
      if (!IsNeutral(picture.adjustments)) {
        AdjustAcceptedBmp(source, size, picture.adjustments, rgb);
      } else if (picture.keep_pixels) {
        ReadAcceptedBmp(source, size, &rgb);
      }
      if (picture.keep_pixels) report->picture_rgb = std::move(rgb);
    }
    return ConvertInMemory(ws, source, length, request.options, screen, report, request.encoder);
  }
  return ConvertDecodedPicture(ws, source, length, request.options, picture, screen, report,
                               request.encoder);
}

Status RunConversion(Workspace& ws, const ConversionRequest& request, PictureSource& source,
                     ImageSink& sink, ConversionReport& run) {
  const PictureSettings& picture = request.picture;
  BufferRegistry& registry = ws.Registry;
  RunBuffers run_buffers(registry);
  // A file longer than any picture we accept is refused on its size alone,
  // with the same text as any other refused picture; one whose first bytes
  // are no picture's, on them, before the rest is read.
  const int32_t exact_length = request.options.interlace ? kMaxFrameSourceLength : kMaxSourceLength;
  const SourceLimits limits{picture.strict ? exact_length : kMaxPictureFileLength,
                            picture.strict ? nullptr : kPictureHeadCheck, picture.strict};
  SourceBytes bytes;
  Status status = source.Read(registry, limits, &bytes);
  if (status.outcome == Outcome::kCannotConvert && bytes.length >= 0 && !picture.strict) {
    run.why = kUnknownFormatReason;
  }
  if (!status.ok()) return status;
  run.source_length = bytes.length;
  const ConversionOptions& options = request.options;
  const size_t screen_size = options.interlace ? kFrameBufferSize : SCREEN_BUFFER_SIZE;
  auto* screen = static_cast<uint8_t*>(registry.Request(screen_size));
  if (screen == nullptr) return Failed(Outcome::kNoMemory);
  status = ConvertPictureBytes(ws, source.Name(), bytes.data, bytes.length, request,
                               ScreenBuffer(screen, screen_size), &run);
  if (!status.ok()) return status;
  const std::string planned = ScreenImagePath(source.Name(), options.screen, picture.output_dir);
  const PaletteDots palette_dots = request.encoder.palette_dots;
  if (palette_dots == PaletteDots::kFileBeside && !sink.TakesFilesBeside()) {
    return Failed(Outcome::kCannotCreate, kNoPlaceForPaletteReason);
  }
  if (run.h > kScreenLines) {
    status =
        WriteFramePages(registry, screen, planned, options.bsave_header, palette_dots, sink, run);
  } else {
    run.output_path = sink.Destination(planned);
    status = WriteImage(screen, run.h, options.bsave_header, palette_dots, run.palette,
                        run.output_path, sink);
  }
  if (status.ok() && palette_dots == PaletteDots::kFileBeside) {
    // One palette file for the image, or for both pages of a frame: named
    // as the image would be, which BLOAD loads by its header, whatever
    // --bsave says.
    run.palette_path = sink.Destination(PaletteFilePath(planned));
    uint8_t file[kPaletteFileLength];
    WritePaletteFile(run.palette, file);
    status = sink.Write(run.palette_path, file, kPaletteFileLength);
  }
  if (picture.keep_pixels && status.ok()) {
    run.screen_lines.assign(screen + kHeaderSize,
                            screen + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * run.h);
  }
  return status;
}

}  // namespace

ConversionOptions MakeConversionOptions(bool s12_checked, bool halftone_on, bool bsave_on) {
  ConversionOptions options;
  options.screen = s12_checked ? ScreenMode::kScreen12 : ScreenMode::kScreen10;
  options.halftone = halftone_on ? 1 : 0;
  options.bsave_header = bsave_on ? 1 : 0;
  return options;
}

Status ConvertInMemory(Workspace& ws, uint8_t* source, int32_t length,
                       const ConversionOptions& options, ScreenBuffer screen,
                       ConversionReport* report, const EncoderSettings& encoder) {
  PictureSize size;
  if (!AcceptPicture(source, length, options, &size)) return Failed(Outcome::kCannotConvert);
  ScreenPalette palette;
  const int64_t error = ConvertPicture(ws, source, size, options, encoder, screen, &palette);
  FillBsaveHeader(screen.data(), size.h);
  if (report != nullptr) {
    report->w = size.w;
    report->h = size.h;
    report->weighted_error = error;
    report->has_palette = encoder.palette_dots != PaletteDots::kNone;
    report->palette = palette;
  }
  return {};
}

Status Convert(Workspace& ws, const ConversionRequest& request, PictureSource& source,
               ImageSink& sink, ConversionReport* report) {
  // Every way out of the stages ends here as a status; the run's buffers
  // have been released on the way out.
  ConversionReport run;
  Status status;
  try {
    run.source_path = source.Name();
    status = RunConversion(ws, request, source, sink, run);
  } catch (const std::bad_alloc&) {
    // Any allocation of the run (the fast encoder's tables, a name, a thread's
    // bookkeeping) that finds no memory ends this file alone, with the same
    // words as a buffer the registry could not give.
    status = Failed(Outcome::kNoMemory);
  }
  run.outcome = status.outcome;
  run.error_path = status.path;
  if (report != nullptr) *report = std::move(run);
  return status;
}

std::string PlannedImagePath(std::string_view path_text, const ConversionOptions& options,
                             const PictureSettings& picture) {
  return ScreenImagePath(TrimTrailingWhiteSpace(path_text), options.screen, picture.output_dir);
}

}  // namespace orvan
