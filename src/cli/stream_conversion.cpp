#include "cli/stream_conversion.h"

#include <cerrno>
#include <vector>

#include "analysis/source_image.h"
#include "cli/input_wait.h"
#include "format/path_text.h"
#include "output/screen_file.h"
#include "preview/preview_image.h"

namespace orvan {
namespace {

// The picture's bytes; a picture longer than any we take is refused on its
// length, as a file is, without reading the rest.
StatusText ReadPicture(Workspace& workspace, const std::string& path, std::istream& in, int in_fd,
                       const PictureSettings& picture, std::vector<uint8_t>* bytes, bool* stopped) {
  const int32_t limit = picture.strict ? kMaxSourceLength : kMaxPictureFileLength;
  if (path == "-" && in_fd >= 0) {
    std::string read;
    const WaitedRead waited = ReadUntilEnd(in_fd, static_cast<size_t>(limit), &read);
    *stopped = waited.stopped;
    if (waited.stopped) return {};
    if (read.size() > static_cast<size_t>(limit)) return kMsgCannotConvert;
    if (waited.error != 0) throw FileError("-", waited.error);
    bytes->assign(read.begin(), read.end());
    return {};
  }
  if (path == "-") {
    bytes->resize(static_cast<size_t>(limit) + 1);
    in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    bytes->resize(static_cast<size_t>(in.gcount()));
    if (bytes->size() > static_cast<size_t>(limit)) return kMsgCannotConvert;
    if (in.bad()) throw FileError("-", errno != 0 ? errno : EIO);
    return {};
  }
  if (picture.strict && !HasBmpSuffix(path)) return kMsgSpecifyBmp;
  BufferRegistry& registry = workspace.Registry;
  uint8_t* block = nullptr;
  int32_t length = 0;
  StatusText status = LoadWholeFile(registry, path, 0, &block, &length, limit);
  if (status.empty()) bytes->assign(block, block + length);
  registry.Request(0);
  return status;
}

// The PSNR of the image against what the encoder got: the picture as it
// came, or as it was fitted to the screen.
double MeasureInMemory(const std::vector<uint8_t>& original, const ConversionReport& report,
                       const uint8_t* screen, ScreenMode screen_mode) {
  RgbPicture source;
  if (report.decoded) {
    source = RgbPicture{report.w, report.h, report.picture_rgb};
  } else {
    SourcePicture(original.data(), static_cast<int32_t>(original.size()), &source);
  }
  RgbPicture preview;
  DecodeScreenLines(screen + kHeaderSize, report.h, screen_mode, &preview);
  return PeakSignalToNoise(source, preview);
}

}  // namespace

StreamConversion ConvertThroughStreams(Workspace& workspace, const std::string& path,
                                       std::istream& in, int in_fd, std::ostream& image_out,
                                       const ConversionOptions& options,
                                       const EncoderSettings& encoder,
                                       const PictureSettings& picture, bool measure) {
  StreamConversion result;
  std::vector<uint8_t> source;
  result.text = ReadPicture(workspace, path, in, in_fd, picture, &source, &result.stopped);
  result.report.outcome = OutcomeOf(result.text);
  if (!result.text.empty() || result.stopped) return result;
  result.size_in = static_cast<int64_t>(source.size());
  // The encoder quantises its copy in place; the PSNR is taken against the
  // colours as they came.
  const std::vector<uint8_t> original = measure ? source : std::vector<uint8_t>();
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
  result.text = ConvertPictureBytes(workspace, path, source.data(),
                                    static_cast<int32_t>(source.size()), options, encoder, picture,
                                    screen.data(), &result.report);
  result.report.outcome = OutcomeOf(result.text);
  workspace.Registry.Request(0);
  if (!result.text.empty()) return result;
  const uint8_t* first = screen.data() + (options.bsave_header != 0 ? 0 : kHeaderSize);
  errno = 0;
  image_out.write(reinterpret_cast<const char*>(first),
                  ScreenImageLength(result.report.h, options.bsave_header));
  image_out.flush();
  if (!image_out) throw FileError("-", errno != 0 ? errno : EIO);
  result.report.output_path.assign(1, '-');
  if (picture.keep_pixels) {
    result.report.screen_lines.assign(screen.data() + kHeaderSize,
                                      screen.data() + kHeaderSize + static_cast<ptrdiff_t>(kLineBytes) * result.report.h);
  }
  result.text = kMsgFinished;
  if (measure) {
    result.psnr = MeasureInMemory(original, result.report, screen.data(), options.screen);
    result.measured = true;
  }
  return result;
}

}  // namespace orvan
