#include "cli/stream_conversion.h"

#include <cerrno>
#include <vector>

#include "analysis/source_image.h"
#include "output/screen_file.h"
#include "preview/preview_image.h"

namespace orvan {
namespace {

// The picture's bytes; a picture longer than any we accept is refused on its
// length, as a file is, without reading the rest.
StatusText ReadPicture(Workspace& workspace, const std::string& path, std::istream& in,
                       std::vector<uint8_t>* bytes) {
  if (path == "-") {
    bytes->resize(static_cast<size_t>(kMaxSourceLength) + 1);
    in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    bytes->resize(static_cast<size_t>(in.gcount()));
    if (bytes->size() > static_cast<size_t>(kMaxSourceLength)) return kMsgCannotConvert;
    if (in.bad()) throw FileError("-", errno != 0 ? errno : EIO);
    return {};
  }
  const std::string trimmed = TrimTrailingWhiteSpace(path);
  if (!HasBmpSuffix(trimmed)) return kMsgSpecifyBmp;
  BufferRegistry& registry = workspace.Registry;
  uint8_t* block = nullptr;
  int32_t length = 0;
  StatusText status = LoadWholeFile(registry, trimmed, 0, &block, &length, kMaxSourceLength);
  if (status.empty()) bytes->assign(block, block + length);
  registry.Request(0);
  return status;
}

}  // namespace

StreamConversion ConvertThroughStreams(Workspace& workspace, const std::string& path,
                                       std::istream& in, const std::string& image_path,
                                       std::ostream& image_out, const ConversionOptions& options,
                                       const EncoderSettings& encoder, bool measure) {
  StreamConversion result;
  std::vector<uint8_t> source;
  result.text = ReadPicture(workspace, path, in, &source);
  if (!result.text.empty()) return result;
  result.size_in = static_cast<int64_t>(source.size());
  // The encoder quantises its copy in place; the PSNR is taken against the
  // colours as they came.
  const std::vector<uint8_t> original = measure ? source : std::vector<uint8_t>();
  std::vector<uint8_t> screen(SCREEN_BUFFER_SIZE);
  result.text = ConvertInMemory(workspace, source.data(), static_cast<int32_t>(source.size()),
                                options, screen.data(), &result.report, encoder);
  if (!result.text.empty()) return result;
  const int32_t h = result.report.h;
  result.report.output_path = image_path;
  if (image_path == "-") {
    const uint8_t* first = screen.data() + (options.bsave_header != 0 ? 0 : kHeaderSize);
    errno = 0;
    image_out.write(reinterpret_cast<const char*>(first),
                    ScreenImageLength(h, options.bsave_header));
    image_out.flush();
    if (!image_out) throw FileError("-", errno != 0 ? errno : EIO);
  } else {
    result.text = SaveScreenImage(screen.data(), h, options.bsave_header, image_path);
    if (!result.text.empty()) return result;
  }
  result.text = kMsgFinished;
  if (measure) {
    RgbPicture source_picture;
    RgbPicture preview;
    SourcePicture(original.data(), static_cast<int32_t>(original.size()), &source_picture);
    DecodeScreenLines(screen.data() + kHeaderSize, h, options.is_s10, &preview);
    result.psnr = PeakSignalToNoise(source_picture, preview);
    result.measured = true;
  }
  return result;
}

}  // namespace orvan
