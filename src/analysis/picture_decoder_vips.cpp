// The libvips half of the picture decoder: opening, colour conversion and
// the fit's resampling. It is built into the module orvan-picture.so, which
// the converter loads on the first picture it has to decode (see
// picture_module.h); the tests and the picture fuzzer link it directly.
#include <sys/resource.h>
#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>

#include "analysis/bmp_loader.h"
#include "analysis/fit.h"
#include "analysis/picture_decoder.h"
#include "analysis/picture_module.h"

namespace orvan {
namespace {

// One reference to a libvips image, given back when it goes.
class Image {
 public:
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { Reset(); }
  VipsImage* get() const { return image_; }
  // The slot a libvips operation writes its result into.
  VipsImage** Out() {
    Reset();
    return &image_;
  }
  void Swap(Image& other) noexcept { std::swap(image_, other.image_); }

 private:
  void Reset() {
    if (image_ != nullptr) g_object_unref(image_);
    image_ = nullptr;
  }
  VipsImage* image_ = nullptr;
};

// Only libvips' fuzzed loaders may run, each called by name for the format
// the file's first bytes announce; the generic, sniffing entry points are
// never used. libvips would also load its add-on modules (ImageMagick, PDF,
// HEIF, OpenSlide, JPEG XL) from the folder its home variable leads to, and
// sets that variable itself when it is unset: pointing it at a folder that
// cannot exist keeps those libraries out of the process, whatever the
// environment says. BMP pictures are read by gdk-pixbuf's loader instead
// (bmp_loader.h).
constexpr const char* kHomeWithoutModules = "/proc/orvan-has-no-libvips-modules";

void StartLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Standard output carries the image or the report and nothing else; glib
    // prints there on its own (a message it could not convert to the
    // locale's characters, when a folder libvips looks for is missing).
    g_set_print_handler([](const gchar*) {});
    g_setenv("VIPSHOME", kHomeWithoutModules, TRUE);
    if (vips_init("orvan") != 0) return;
    // A damaged file is refused with its reason by our caller; the library's
    // own warnings about it on standard error would only repeat that.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    vips_block_untrusted_set(TRUE);
    // Cached results are keyed by the input buffer's address, which the next
    // file may reuse; and a converter gains nothing from them.
    vips_cache_set_max(0);
    // One worker per picture: libvips 8.14's thread pool can stop on its own
    // internal assertion (and abort the program) when a worker fails on a
    // damaged file while another still takes work. A batch converts its
    // files side by side anyway, and a fit's pipeline is short.
    vips_concurrency_set(1);
  });
}

// libvips collects its error texts in one buffer for the whole process,
// appended to by whichever thread fails: a text read there while other
// pictures are being decoded may be another file's. So each decode takes its
// turn: side by side with the others at first, and a picture that fails then
// is decoded once more alone, the buffer cleared before, so that what it
// holds afterwards is this file's and nobody else's. The second decode is
// also the one a failure for want of memory is told by (another file's
// memory, or its threads, may have been what was missing the first time, and
// alone it may pass).
std::shared_mutex& DecoderTurns() {
  static std::shared_mutex turns;
  return turns;
}

// The library's texts that say memory (or a thread) could not be had: from
// libvips itself, libjpeg, libpng and libspng, and glib's threads. They count
// only under a limit on the address space: without one, a picture within the
// budget never runs short, and such a text comes from a size the damaged
// file made up (libtiff says it "failed to allocate" a directory of zero
// entries).
bool SaysNoMemory(std::string text) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* words :
       {"out of memory", "insufficient memory", "not enough memory", "cannot allocate memory",
        "failed to allocate", "unable to allocate", "error creating thread"}) {
    if (text.find(words) != std::string::npos) return true;
  }
  return false;
}

// The library's text of this decode, which runs alone (see DecoderTurns).
std::string LibraryText() {
  char* text = vips_error_buffer_copy();
  std::string all = text != nullptr ? text : "";
  g_free(text);
  return all;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Opens the file's header with the loader of its format; nothing is decoded
// yet. `shrink` (1, 2, 4 or 8) asks the JPEG decoder for a smaller picture.
int Open(PictureFormat format, const uint8_t* bytes, size_t length, int shrink, Image* out) {
  void* data =
      const_cast<uint8_t*>(bytes);  // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
  const VipsFailOn fail = VIPS_FAIL_ON_ERROR;
  switch (format) {
    case PictureFormat::kPng:
      return vips_pngload_buffer(data, length, out->Out(), "fail_on", fail, nullptr);
    case PictureFormat::kJpeg:
      // libjpeg only warns where the data stop early at a marker (a file cut
      // and closed, or one whose header claims more lines than it holds) and
      // fills the rest with grey: such a picture is damaged all the same.
      return vips_jpegload_buffer(data, length, out->Out(), "fail_on", VIPS_FAIL_ON_WARNING,
                                  "shrink", shrink, nullptr);
    case PictureFormat::kGif:
      return vips_gifload_buffer(data, length, out->Out(), "fail_on", fail, nullptr);
    case PictureFormat::kWebp:
      return vips_webpload_buffer(data, length, out->Out(), "fail_on", fail, nullptr);
    case PictureFormat::kTiff:
      return vips_tiffload_buffer(data, length, out->Out(), "fail_on", fail, nullptr);
    case PictureFormat::kBmp:  // read by LoadBmp
    case PictureFormat::kUnknown:
      break;
  }
  return -1;
}

// The largest JPEG shrink on load that keeps at least twice the dots the
// fit needs in both directions, so that the Lanczos resize still does the
// real work (the decoder's own scaling is done in gamma space).
int JpegShrink(const FitPlan& plan) {
  int shrink = 1;
  while (shrink < 8 && plan.crop_w / (shrink * 2) >= 2 * plan.w &&
         plan.crop_h / (shrink * 2) >= 2 * plan.h) {
    shrink *= 2;
  }
  return shrink;
}

// A CMYK picture that carries no profile, as plain ink amounts: each of red,
// green and blue is what its ink and the black leave, (1 - C)(1 - K). Such a
// file is what a converter without colour management writes (ImageMagick's
// -colorspace CMYK, which also makes its values so), and what browsers show
// it as. libvips would take it through its built-in press profile instead,
// whose dot gain and ink limits belong to separations made for that press:
// a picture so written came back washed out (20 dB against the original,
// 47 dB this way).
int PlainCmykToSrgb(Image& image) {
  VipsImage* in = image.get();
  const double most = in->BandFmt == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
  Image inks;
  Image black;
  Image left;
  Image black_left;
  Image product;
  Image scaled;
  Image rgb;
  if (vips_extract_band(in, inks.Out(), 0, "n", 3, nullptr) != 0 ||
      vips_extract_band(in, black.Out(), 3, nullptr) != 0 ||
      vips_linear1(inks.get(), left.Out(), -1.0, most, nullptr) != 0 ||
      vips_linear1(black.get(), black_left.Out(), -1.0, most, nullptr) != 0 ||
      vips_multiply(left.get(), black_left.get(), product.Out(), nullptr) != 0 ||
      vips_linear1(product.get(), scaled.Out(), 255.0 / (most * most), 0.5, nullptr) != 0 ||
      vips_cast_uchar(scaled.get(), rgb.Out(), nullptr) != 0) {
    return -1;
  }
  if (vips_copy(rgb.get(), image.Out(), "interpretation", VIPS_INTERPRETATION_sRGB, nullptr) != 0)
    return -1;
  return 0;
}

// 8-bit sRGB with three bands: embedded profiles (and CMYK) through colour
// management, grey and 16-bit by libvips' colour conversion, alpha flattened
// onto the background.
int ToSrgb(Image& image, const uint8_t background_rgb[3]) {
  Image next;
  VipsImage* in = image.get();
  const bool profile = vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0;
  if (!profile && in->Type == VIPS_INTERPRETATION_CMYK && in->Bands >= 4) {
    if (PlainCmykToSrgb(image) != 0) return -1;
  } else if (profile || in->Type == VIPS_INTERPRETATION_CMYK) {
    if (vips_icc_transform(in, next.Out(), "srgb", "embedded", TRUE, "intent",
                           VIPS_INTENT_PERCEPTUAL, nullptr) != 0) {
      return -1;
    }
    image.Swap(next);
  }
  if (vips_colourspace(image.get(), next.Out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return -1;
  image.Swap(next);
  if (vips_image_hasalpha(image.get()) != 0) {
    double bg[3];
    for (int c = 0; c < 3; ++c) bg[c] = background_rgb[c];
    VipsArrayDouble* background = vips_array_double_new(bg, 3);
    const int status = vips_flatten(image.get(), next.Out(), "background", background, nullptr);
    vips_area_unref(VIPS_AREA(background));
    if (status != 0) return -1;
    image.Swap(next);
  }
  if (image.get()->Bands > 3) {
    if (vips_extract_band(image.get(), next.Out(), 0, "n", 3, nullptr) != 0) return -1;
    image.Swap(next);
  }
  if (vips_cast_uchar(image.get(), next.Out(), nullptr) != 0) return -1;
  image.Swap(next);
  return image.get()->Bands == 3 ? 0 : -1;
}

// The shown part resampled in linear light with Lanczos 3 to the plan's
// size, then placed on the screen over the background.
int Fit(Image& image, const FitPlan& plan, const uint8_t background_rgb[3], int32_t source_w,
        int32_t source_h) {
  Image next;
  // The decoder may have shrunk the picture already.
  const double sx = static_cast<double>(image.get()->Xsize) / source_w;
  const double sy = static_cast<double>(image.get()->Ysize) / source_h;
  const int left = std::min(static_cast<int>(plan.crop_x * sx), image.get()->Xsize - 1);
  const int top = std::min(static_cast<int>(plan.crop_y * sy), image.get()->Ysize - 1);
  const int width =
      std::clamp(static_cast<int>(std::lround(plan.crop_w * sx)), 1, image.get()->Xsize - left);
  const int height =
      std::clamp(static_cast<int>(std::lround(plan.crop_h * sy)), 1, image.get()->Ysize - top);
  if (width != image.get()->Xsize || height != image.get()->Ysize) {
    if (vips_extract_area(image.get(), next.Out(), left, top, width, height, nullptr) != 0)
      return -1;
    image.Swap(next);
  }
  if (vips_colourspace(image.get(), next.Out(), VIPS_INTERPRETATION_scRGB, nullptr) != 0) return -1;
  image.Swap(next);
  if (width != plan.w || height != plan.h) {
    if (vips_resize(image.get(), next.Out(), static_cast<double>(plan.w) / width, "vscale",
                    static_cast<double>(plan.h) / height, "kernel", VIPS_KERNEL_LANCZOS3,
                    nullptr) != 0) {
      return -1;
    }
    image.Swap(next);
  }
  if (vips_colourspace(image.get(), next.Out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) return -1;
  image.Swap(next);
  if (vips_cast_uchar(image.get(), next.Out(), nullptr) != 0) return -1;
  image.Swap(next);
  // The resize rounds its output size; the plan's size is kept whatever it gives.
  double bg[3];
  for (int c = 0; c < 3; ++c) bg[c] = background_rgb[c];
  VipsArrayDouble* background = vips_array_double_new(bg, 3);
  int status = 0;
  if (image.get()->Xsize != plan.w || image.get()->Ysize != plan.h) {
    status = vips_gravity(image.get(), next.Out(), VIPS_COMPASS_DIRECTION_CENTRE, plan.w, plan.h,
                          "extend", VIPS_EXTEND_COPY, nullptr);
    if (status == 0) image.Swap(next);
  }
  if (status == 0) {
    status = vips_embed(image.get(), next.Out(), plan.x, plan.y, plan.screen_w, plan.screen_h,
                        "extend", VIPS_EXTEND_BACKGROUND, "background", background, nullptr);
    if (status == 0) image.Swap(next);
  }
  vips_area_unref(VIPS_AREA(background));
  return status;
}

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "PNG";
    case PictureFormat::kJpeg:
      return "JPEG";
    case PictureFormat::kGif:
      return "GIF";
    case PictureFormat::kWebp:
      return "WebP";
    case PictureFormat::kTiff:
      return "TIFF";
    case PictureFormat::kBmp:
      return "BMP";
    case PictureFormat::kUnknown:
      break;
  }
  return "picture";
}

FitPlan FromModulePlan(const OrvanPicturePlan& p) {
  FitPlan plan;
  plan.fitted = p.fitted != 0;
  plan.crop_x = p.crop_x;
  plan.crop_y = p.crop_y;
  plan.crop_w = p.crop_w;
  plan.crop_h = p.crop_h;
  plan.w = p.w;
  plan.h = p.h;
  plan.x = p.x;
  plan.y = p.y;
  plan.screen_w = p.screen_w;
  plan.screen_h = p.screen_h;
  return plan;
}

// Why a file of this format is refused when the library says no more.
std::string DamagedText(PictureFormat format) {
  return std::string("the ") + FormatName(format) + " file cannot be read";
}

// How one decode ended: the module's result, and whether libvips (not one of
// our own checks) failed, so that a decode alone can say why.
struct Attempt {
  int result = kOrvanPictureDecoded;
  bool library_failed = false;
};

int Refuse(const OrvanPictureCalls& calls, const std::string& why) {
  calls.refuse(calls.context, why.c_str());
  return kOrvanPictureRefused;
}

Attempt LibraryFailed() { return {kOrvanPictureRefused, true}; }

Attempt DecodeOnce(const uint8_t* bytes, size_t length, PictureFormat format,
                   const uint8_t background[3], const OrvanPictureCalls& calls) {
  Image image;
  if (format == PictureFormat::kBmp) {
    // gdk-pixbuf's reason is its own, given to this call alone.
    std::string why;
    switch (LoadBmp(bytes, length, image.Out(), &why)) {
      case BmpLoad::kLoaded:
        break;
      case BmpLoad::kNoMemory:
        Refuse(calls, "not enough memory to decode the BMP file (" + why + ")");
        return {kOrvanPictureNoMemory, false};
      case BmpLoad::kRefused:
        return {Refuse(calls, DamagedText(format) + ": " + why), false};
    }
  } else if (Open(format, bytes, length, 1, &image) != 0) {
    return LibraryFailed();
  }
  const bool swap = vips_image_get_orientation_swap(image.get()) != 0;
  const int64_t file_w = image.get()->Xsize;
  const int64_t file_h = image.get()->Ysize;
  if (file_w * file_h > kPixelBudget) {
    return {Refuse(calls, OverBudgetReason(file_w, file_h)), false};
  }
  const auto source_w = static_cast<int32_t>(swap ? file_h : file_w);
  const auto source_h = static_cast<int32_t>(swap ? file_w : file_h);
  OrvanPicturePlan asked{};
  calls.plan_fit(calls.context, source_w, source_h, &asked);
  const FitPlan plan = FromModulePlan(asked);

  if (format == PictureFormat::kJpeg && plan.fitted) {
    const int shrink = JpegShrink(plan);
    if (shrink > 1 && Open(format, bytes, length, shrink, &image) != 0) return LibraryFailed();
  }
  Image next;
  int status = vips_autorot(image.get(), next.Out(), nullptr);
  if (status == 0) {
    image.Swap(next);
    status = ToSrgb(image, background);
  }
  if (status == 0 && plan.fitted) status = Fit(image, plan, background, source_w, source_h);
  size_t size = 0;
  void* pixels = status == 0 ? vips_image_write_to_memory(image.get(), &size) : nullptr;
  if (pixels == nullptr) return LibraryFailed();
  const size_t expected = static_cast<size_t>(plan.screen_w) * plan.screen_h * 3;
  if (size != expected) {
    g_free(pixels);
    return {Refuse(calls, DamagedText(format)), false};
  }
  uint8_t* out = calls.pixels(calls.context, size);
  if (out != nullptr) std::copy_n(static_cast<const uint8_t*>(pixels), size, out);
  g_free(pixels);
  return {out != nullptr ? kOrvanPictureDecoded : kOrvanPictureNoMemory, false};
}

int Decode(const uint8_t* bytes, size_t length, PictureFormat format, const uint8_t background[3],
           const OrvanPictureCalls& calls) {
  StartLibrary();
  {
    const std::shared_lock<std::shared_mutex> beside_others(DecoderTurns());
    const Attempt first = DecodeOnce(bytes, length, format, background, calls);
    if (!first.library_failed) return first.result;
  }
  const std::unique_lock<std::shared_mutex> alone(DecoderTurns());
  vips_error_clear();
  const Attempt second = DecodeOnce(bytes, length, format, background, calls);
  if (!second.library_failed) return second.result;
  const std::string text = LibraryText();
  vips_error_clear();
  const std::string line = FirstLine(text);
  const std::string damaged = DamagedText(format);
  if (SaysNoMemory(text)) {
    Refuse(calls, "not enough memory to decode the " + std::string(FormatName(format)) + " file" +
                      (line.empty() ? "" : " (" + line + ")"));
    return kOrvanPictureNoMemory;
  }
  return Refuse(calls, line.empty() ? damaged : damaged + ": " + line);
}

}  // namespace
}  // namespace orvan

extern "C" {

const int32_t orvan_picture_abi = ORVAN_PICTURE_ABI;

int orvan_picture_decode(const uint8_t* bytes, size_t length, int32_t format,
                         const uint8_t background[3], const OrvanPictureCalls* calls) {
  // No exception may leave through the C boundary: the texts above are the
  // only allocations of ours that can fail.
  try {
    return orvan::Decode(bytes, length, static_cast<orvan::PictureFormat>(format), background,
                         *calls);
  } catch (const std::bad_alloc&) {
    return kOrvanPictureNoMemory;
  }
}

}  // extern "C"
