#include "web/web_core.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "analysis/adjust.h"
#include "analysis/alpha_flatten.h"
#include "analysis/fit.h"
#include "analysis/picture_decoder.h"
#include "analysis/source_image.h"
#include "conversion/job.h"
#include "core/workspace.h"
#include "encoder/best/best_rule.h"
#include "msx/msx_media.h"
#include "output/screen_file.h"
#include "platform/phase_runner.h"
#include "preview/screen_decoder.h"

namespace orvan {
namespace {

// One workspace for the module's life: the page converts one picture at a
// time, and making it anew for every picture would only cost time. The
// module is built without exceptions, so running out of memory here (or
// anywhere) aborts it, and the page reports the failed module.
Workspace& TheWorkspace() {
  static Workspace* const workspace = new Workspace();
  return *workspace;
}

// The encoder's settings from the page's options, as the command line makes
// them from its own; false for a value it would refuse.
bool ReadOptions(const int32_t* options, double dither, ConversionOptions* conversion,
                 EncoderSettings* encoder) {
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t weight = options[kOrvanWeightRed + ch];
    if (weight < 1 || weight > kMaxChannelWeight) return false;
    encoder->best.weight[ch] = weight;
  }
  // Written so that a NaN is refused too.
  if (!(dither >= 0 && dither <= 1)) return false;
  *conversion = MakeConversionOptions(options[kOrvanIsS10] == 0, options[kOrvanHalftone] != 0,
                                      options[kOrvanBsaveHeader] != 0);
  encoder->threads = std::max(1, options[kOrvanThreads]);
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // The module without threads cannot start one, and built without
  // exceptions it would abort where the encoder tries.
  encoder->threads = 1;
#endif
  encoder->quality = options[kOrvanBest] != 0 ? EncoderQuality::kBest : EncoderQuality::kStandard;
  encoder->best.dither = DitherFromStrength(dither);
  return true;
}

bool Within(double value, const AdjustmentRange& range) {
  return value >= range.low && value <= range.high;
}

// The adjustments as the command line reads them; false for a value it
// would refuse (a NaN among them).
bool ReadAdjustments(const double* values, Adjustments* adjustments) {
  if (values == nullptr) return true;
  *adjustments = {values[kOrvanBrightness], values[kOrvanContrast], values[kOrvanSaturation],
                  values[kOrvanGamma], values[kOrvanSharpen]};
  return Within(adjustments->brightness, kBrightnessRange) &&
         Within(adjustments->contrast, kContrastRange) &&
         Within(adjustments->saturation, kSaturationRange) &&
         Within(adjustments->gamma, kGammaRange) && Within(adjustments->sharpen, kSharpenRange);
}

// The conversion the page asks for with its options and adjustments; false
// for a value the command line would refuse.
bool ReadRequest(const int32_t* options, double dither, const double* adjustments,
                 ConversionRequest* request) {
  return ReadOptions(options, dither, &request->options, &request->encoder) &&
         ReadAdjustments(adjustments, &request->picture.adjustments);
}

// An accepted BMP's bytes through the job, as the command line converts the
// same file: exact, from memory into memory.
int ConvertBytes(const uint8_t* file, int32_t length, const ConversionRequest& request,
                 uint8_t* image, int32_t* image_length) {
  MemorySource source(file, length);
  MemorySink sink;
  if (!Convert(TheWorkspace(), request, source, sink).ok()) return kOrvanCannotConvert;
  *image_length = static_cast<int32_t>(sink.bytes().size());
  std::memcpy(image, sink.bytes().data(), sink.bytes().size());
  return kOrvanFinished;
}

// Both pages of an interlaced picture, one file after the other.
class PagesSink final : public ImageSink {
 public:
  std::string Destination(const std::string& planned) const override { return planned; }
  Status Write(const std::string& /*destination*/, const uint8_t* data, int32_t count) override {
    lengths_.push_back(count);
    bytes_.insert(bytes_.end(), data, data + count);
    return {};
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const std::vector<int32_t>& lengths() const { return lengths_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<int32_t> lengths_;
};

// A frame's bytes through the job as the command line converts them with
// --lines 424: exact when the bytes are an accepted frame, else the pixels
// of the BMP given.
int ConvertFrameBytes(const uint8_t* file, int32_t length, ConversionRequest request,
                      uint8_t* image, int32_t page_lengths[2]) {
  request.options.interlace = true;
  MemorySource source(file, length);
  PagesSink sink;
  if (!Convert(TheWorkspace(), request, source, sink).ok() || sink.lengths().size() != 2) {
    return kOrvanCannotConvert;
  }
  page_lengths[0] = sink.lengths()[0];
  page_lengths[1] = sink.lengths()[1];
  std::memcpy(image, sink.bytes().data(), sink.bytes().size());
  return kOrvanFinished;
}

// The page passes the screen mode as the 0 or 1 of its options.
ScreenMode ScreenOfFlag(int is_s10) {
  return is_s10 != 0 ? ScreenMode::kScreen10 : ScreenMode::kScreen12;
}

// The screen images of a batch as the media take them, as the command line
// reads its written images back; false when one is no screen image.
bool ReadPictures(const uint8_t* images, const int32_t* lengths, int32_t count, ScreenMode screen,
                  std::vector<MediaPicture>* pictures) {
  pictures->resize(static_cast<size_t>(std::max(0, count)));
  for (MediaPicture& picture : *pictures) {
    ScreenLayout layout;
    const int32_t length = *lengths++;
    if (!FindScreenLayout(images, length, &layout)) return false;
    picture.screen = screen;
    picture.lines = layout.h;
    picture.data.assign(images + layout.data_offset, images + length);
    images += length;
  }
  return count > 0;
}

// Names one after the other, each closed by a zero.
std::vector<std::string> SplitNames(const char* names, int32_t count) {
  std::vector<std::string> split;
  for (int32_t i = 0; i < count; ++i) {
    split.emplace_back(names);
    names += split.back().size() + 1;
  }
  return split;
}

// The command line's fit of a picture into `lines` lines, as the page reads
// it: see orvan_plan_fit.
void PlanFitInto(int32_t source_w, int32_t source_h, int mode, int32_t lines, int32_t plan[11]) {
  FitSettings settings;
  settings.mode = mode == 1 ? FitMode::kCover : mode == 2 ? FitMode::kStretch : FitMode::kContain;
  settings.lines = lines;
  const FitPlan fit = PlanFit(source_w, source_h, settings);
  const int32_t values[11] = {fit.fitted ? 1 : 0, fit.w,        fit.h,      fit.x,      fit.y,
                              fit.screen_w,       fit.screen_h, fit.crop_x, fit.crop_y, fit.crop_w,
                              fit.crop_h};
  std::memcpy(plan, values, sizeof values);
}

int32_t CopyText(const std::string& text, char* out, int32_t capacity) {
  if (static_cast<int64_t>(text.size()) >= capacity) return -1;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int32_t>(text.size());
}

void CopyMedium(const std::vector<uint8_t>& bytes, uint8_t* out, int32_t* out_length) {
  std::memcpy(out, bytes.data(), bytes.size());
  *out_length = static_cast<int32_t>(bytes.size());
}

// The pictures of `count` interlaced pictures from their 2 x count pages'
// files, each picture's page 0 and then its page 1.
bool ReadFramePictures(const uint8_t* images, const int32_t* lengths, int32_t count,
                       ScreenMode screen, std::vector<MediaPicture>* pictures) {
  std::vector<MediaPicture> pages;
  if (count < 1 || !ReadPictures(images, lengths, 2 * count, screen, &pages)) return false;
  pictures->resize(static_cast<size_t>(count));
  for (size_t i = 0; i < pictures->size(); ++i) {
    MediaPicture& picture = (*pictures)[i];
    picture = std::move(pages[2 * i]);
    picture.page1_lines = pages[2 * i + 1].lines;
    picture.page1_data = std::move(pages[2 * i + 1].data);
  }
  return true;
}

// The 4 bytes a dot of a decoded picture.
void CopyRgba(const RgbPicture& picture, uint8_t* rgba) {
  const size_t dots = static_cast<size_t>(picture.w) * static_cast<size_t>(picture.h);
  for (size_t i = 0; i < dots; ++i) {
    std::memcpy(rgba + 4 * i, &picture.rgb[3 * i], 3);
    rgba[4 * i + 3] = 255;
  }
}

// An accepted BMP's dots and size as the page takes them.
void CopyAcceptedDots(const uint8_t* file, const PictureSize& picture, int32_t size[2],
                      uint8_t* rgb) {
  std::vector<uint8_t> dots;
  ReadAcceptedBmp(file, picture, &dots);
  std::memcpy(rgb, dots.data(), dots.size());
  size[0] = picture.w;
  size[1] = picture.h;
}

// The page's dots with their alpha laid over black: the page has no
// background setting, and black is the command line's default.
std::vector<uint8_t> FlattenOnBlack(const uint8_t* rgba, int32_t w, int32_t h) {
  constexpr uint8_t kBlack[3] = {0, 0, 0};
  const size_t dots = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> rgb(3 * dots);
  FlattenRgba(rgba, dots, kBlack, rgb.data());
  return rgb;
}

// The page's dots as the accepted BMP the job converts exactly.
std::vector<uint8_t> AcceptedBmpOf(const uint8_t* rgb, int32_t w, int32_t h) {
  std::vector<uint8_t> bmp(kPixelOffset + 3 * static_cast<size_t>(w) * static_cast<size_t>(h));
  WriteAcceptedBmp(rgb, w, h, bmp.data());
  return bmp;
}

int BuildCartridgeOf(const std::vector<MediaPicture>& pictures, uint8_t* rom, int32_t* rom_length) {
  if (pictures.size() > static_cast<size_t>(kMaxCartridgePictures)) return kOrvanCartridgeFull;
  const CartridgeResult cartridge = BuildCartridge(pictures);
  if (cartridge.rom.empty()) return kOrvanCartridgeFull;
  CopyMedium(cartridge.rom, rom, rom_length);
  return kOrvanFinished;
}

// As the command line lays the disk out: the slideshow first, then the
// images in the batch's order (an interlaced picture's page 0, then its
// page 1).
int BuildDiskOf(const std::vector<MediaPicture>& pages, const std::vector<std::string>& image_names,
                ScreenMode screen, bool interlaced, double when, uint8_t* disk,
                int32_t* disk_length) {
  if (pages.size() + 1 > static_cast<size_t>(kDiskRootEntries)) return kOrvanDiskFull;
  int collision[2] = {-1, -1};
  const std::vector<std::string> disk_names = DiskNames(image_names, collision);
  if (disk_names.empty()) return kOrvanSameDiskName;
  const std::string text = SlideshowBasic(disk_names, screen, interlaced);
  std::vector<DiskFile> files{{"AUTOEXEC.BAS", std::vector<uint8_t>(text.begin(), text.end())}};
  for (size_t i = 0; i < pages.size(); ++i) files.push_back({disk_names[i], BsaveFile(pages[i])});
  const DiskResult result = BuildDiskImage(files, static_cast<std::time_t>(when));
  if (result.image.empty()) return kOrvanDiskFull;
  CopyMedium(result.image, disk, disk_length);
  return kOrvanFinished;
}

}  // namespace
}  // namespace orvan

using namespace orvan;

void orvan_expect_conversion(int32_t threads, int32_t milliseconds) {
  // Past a second the watch would only keep processors busy.
  const int32_t watch = std::clamp(milliseconds, 0, 1000);
  ExpectKeptThreadsCall(threads - 1, std::chrono::milliseconds(watch));
}

int32_t orvan_max_image_length(void) { return SCREEN_BUFFER_SIZE; }

int orvan_accepts_file(const uint8_t* file, int32_t length) {
  PictureSize size;
  return AcceptSourceImage(file, length, &size) ? 1 : 0;
}

int orvan_accepted_dots(const uint8_t* file, int32_t length, int32_t size[2], uint8_t* rgb) {
  PictureSize picture;
  if (!AcceptSourceImage(file, length, &picture)) return 0;
  CopyAcceptedDots(file, picture, size, rgb);
  return 1;
}

int orvan_convert_file(const uint8_t* file, int32_t length, const int32_t* options, double dither,
                       const double* adjustments, uint8_t* image, int32_t* image_length) {
  ConversionRequest request;
  if (!ReadRequest(options, dither, adjustments, &request)) return kOrvanBadOptions;
  PictureSize size;
  if (!AcceptSourceImage(file, length, &size)) return kOrvanCannotConvert;
  return ConvertBytes(file, length, request, image, image_length);
}

int orvan_convert_pixels(const uint8_t* rgb, int32_t w, int32_t h, const int32_t* options,
                         double dither, const double* adjustments, uint8_t* image,
                         int32_t* image_length) {
  ConversionRequest request;
  if (!ReadRequest(options, dither, adjustments, &request)) return kOrvanBadOptions;
  if (w < 1 || w > kMaxWidth || h < 1 || h > kMaxHeight) return kOrvanCannotConvert;
  const std::vector<uint8_t> bmp = AcceptedBmpOf(rgb, w, h);
  return ConvertBytes(bmp.data(), static_cast<int32_t>(bmp.size()), request, image, image_length);
}

int orvan_convert_rgba(const uint8_t* rgba, int32_t w, int32_t h, const int32_t* options,
                       double dither, const double* adjustments, uint8_t* image,
                       int32_t* image_length) {
  ConversionOptions conversion;
  EncoderSettings encoder;
  if (!ReadOptions(options, dither, &conversion, &encoder)) return kOrvanBadOptions;
  if (w < 1 || w > kMaxWidth || h < 1 || h > kMaxHeight) return kOrvanCannotConvert;
  const std::vector<uint8_t> rgb = FlattenOnBlack(rgba, w, h);
  return orvan_convert_pixels(rgb.data(), w, h, options, dither, adjustments, image, image_length);
}

int32_t orvan_decode_image(const uint8_t* image, int32_t length, int is_s10, uint8_t* rgba) {
  ScreenLayout layout;
  if (!FindScreenLayout(image, length, &layout)) return 0;
  RgbPicture picture;
  DecodeScreenLines(image + layout.data_offset, layout.h, ScreenOfFlag(is_s10), &picture);
  CopyRgba(picture, rgba);
  return picture.h;
}

const char* orvan_outcome_text(int outcome) {
  switch (outcome) {
    case kOrvanFinished:
      return kMsgFinished;
    case kOrvanBadOptions:
      return "オプションの値が正しくありません";
    case kOrvanCartridgeFull:
      return "画像が多すぎてカートリッジ (ASCII16, 4 MB・212 ラインの画像でおよそ 75 枚) "
             "に入りません";
    case kOrvanDiskFull:
      return "画像が多すぎて 720 KB のディスク (212 ラインの画像で 13 枚) に入りません";
    case kOrvanSameDiskName:
      return "ディスクの上で同じ名前になる画像があります: どちらかの名前を変えて下さい";
    default:
      return kMsgCannotConvert;
  }
}

void orvan_plan_fit(int32_t source_w, int32_t source_h, int mode, int32_t plan[11]) {
  PlanFitInto(source_w, source_h, mode, kScreenLines, plan);
}

int32_t orvan_image_name(const char* source_name, int is_s10, char* name, int32_t capacity) {
  return CopyText(ScreenImagePath(source_name, ScreenOfFlag(is_s10), ""), name, capacity);
}

int32_t orvan_disk_names(const char* names, int32_t count, char* disk_names, int32_t capacity) {
  int collision[2] = {-1, -1};
  const std::vector<std::string> short_names = DiskNames(SplitNames(names, count), collision);
  if (short_names.size() != static_cast<size_t>(std::max(0, count))) return -1;
  std::string joined;
  for (const std::string& name : short_names) joined += name + '\0';
  if (static_cast<int64_t>(joined.size()) > capacity) return -1;
  std::copy(joined.begin(), joined.end(), disk_names);
  return static_cast<int32_t>(joined.size());
}

int32_t orvan_refusal_reason(const uint8_t* head, int32_t head_length, char* reason,
                             int32_t capacity) {
  if (SniffPictureFormat(head, static_cast<size_t>(std::max(0, head_length))) !=
      PictureFormat::kUnknown) {
    return 0;
  }
  return std::max(0, CopyText(kUnknownFormatReason, reason, capacity));
}

int32_t orvan_max_picture_file_length(void) { return kMaxPictureFileLength; }

int32_t orvan_max_medium_length(void) { return static_cast<int32_t>(kMaxCartridgeBytes); }

int orvan_build_cartridge(const uint8_t* images, const int32_t* lengths, int32_t count, int is_s10,
                          uint8_t* rom, int32_t* rom_length) {
  std::vector<MediaPicture> pictures;
  if (!ReadPictures(images, lengths, count, ScreenOfFlag(is_s10), &pictures))
    return kOrvanCannotConvert;
  return BuildCartridgeOf(pictures, rom, rom_length);
}

int orvan_build_disk(const uint8_t* images, const int32_t* lengths, const char* names,
                     int32_t count, int is_s10, double when, uint8_t* disk, int32_t* disk_length) {
  std::vector<MediaPicture> pictures;
  if (!ReadPictures(images, lengths, count, ScreenOfFlag(is_s10), &pictures))
    return kOrvanCannotConvert;
  return BuildDiskOf(pictures, SplitNames(names, count), ScreenOfFlag(is_s10), false, when, disk,
                     disk_length);
}

int32_t orvan_max_frame_length(void) { return 2 * SCREEN_BUFFER_SIZE; }

int orvan_accepted_frame_dots(const uint8_t* file, int32_t length, int32_t size[2], uint8_t* rgb) {
  PictureSize picture;
  if (!AcceptFrameImage(file, length, &picture)) return 0;
  CopyAcceptedDots(file, picture, size, rgb);
  return 1;
}

void orvan_plan_frame_fit(int32_t source_w, int32_t source_h, int mode, int32_t lines,
                          int32_t plan[11]) {
  PlanFitInto(source_w, source_h, mode, lines == 384 ? 384 : kMaxFrameLines, plan);
}

int orvan_convert_frame_file(const uint8_t* file, int32_t length, const int32_t* options,
                             double dither, const double* adjustments, uint8_t* image,
                             int32_t page_lengths[2]) {
  ConversionRequest request;
  if (!ReadRequest(options, dither, adjustments, &request)) return kOrvanBadOptions;
  PictureSize size;
  if (!AcceptFrameImage(file, length, &size)) return kOrvanCannotConvert;
  return ConvertFrameBytes(file, length, request, image, page_lengths);
}

int orvan_convert_frame_pixels(const uint8_t* rgb, int32_t w, int32_t h, const int32_t* options,
                               double dither, const double* adjustments, uint8_t* image,
                               int32_t page_lengths[2]) {
  ConversionRequest request;
  if (!ReadRequest(options, dither, adjustments, &request)) return kOrvanBadOptions;
  if (w < 1 || w > kMaxWidth || h <= kMaxHeight || h > kMaxFrameLines) return kOrvanCannotConvert;
  const std::vector<uint8_t> bmp = AcceptedBmpOf(rgb, w, h);
  return ConvertFrameBytes(bmp.data(), static_cast<int32_t>(bmp.size()), request, image,
                           page_lengths);
}

int orvan_convert_frame_rgba(const uint8_t* rgba, int32_t w, int32_t h, const int32_t* options,
                             double dither, const double* adjustments, uint8_t* image,
                             int32_t page_lengths[2]) {
  if (w < 1 || w > kMaxWidth || h <= kMaxHeight || h > kMaxFrameLines) return kOrvanCannotConvert;
  const std::vector<uint8_t> rgb = FlattenOnBlack(rgba, w, h);
  return orvan_convert_frame_pixels(rgb.data(), w, h, options, dither, adjustments, image,
                                    page_lengths);
}

int32_t orvan_decode_frame(const uint8_t* page0, int32_t length0, const uint8_t* page1,
                           int32_t length1, int is_s10, uint8_t* rgba) {
  ScreenLayout layouts[2];
  if (!FindScreenLayout(page0, length0, &layouts[0]) ||
      !FindScreenLayout(page1, length1, &layouts[1]))
    return 0;
  RgbPicture pages[2];
  DecodeScreenLines(page0 + layouts[0].data_offset, layouts[0].h, ScreenOfFlag(is_s10), &pages[0]);
  DecodeScreenLines(page1 + layouts[1].data_offset, layouts[1].h, ScreenOfFlag(is_s10), &pages[1]);
  RgbPicture frame;
  if (!InterleavePages(pages[0], pages[1], &frame)) return 0;
  CopyRgba(frame, rgba);
  return frame.h;
}

int orvan_build_frame_cartridge(const uint8_t* images, const int32_t* lengths, int32_t count,
                                int is_s10, uint8_t* rom, int32_t* rom_length) {
  std::vector<MediaPicture> pictures;
  if (!ReadFramePictures(images, lengths, count, ScreenOfFlag(is_s10), &pictures))
    return kOrvanCannotConvert;
  return BuildCartridgeOf(pictures, rom, rom_length);
}

int orvan_build_frame_disk(const uint8_t* images, const int32_t* lengths, const char* names,
                           int32_t count, int is_s10, double when, uint8_t* disk,
                           int32_t* disk_length) {
  std::vector<MediaPicture> pages;
  if (count < 1 || !ReadPictures(images, lengths, 2 * count, ScreenOfFlag(is_s10), &pages)) {
    return kOrvanCannotConvert;
  }
  return BuildDiskOf(pages, SplitNames(names, 2 * count), ScreenOfFlag(is_s10), true, when, disk,
                     disk_length);
}
