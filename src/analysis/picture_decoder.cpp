// The picture decoder's cheap half, in the converter itself: the format of
// a file from its first bytes and the BMP header's checks. The decoding
// needs libvips, which lives in the module orvan-picture.so (see
// picture_module.h and picture_decoder_vips.cpp); it is loaded the first
// time a picture is decoded, so that a process that never decodes one
// never loads libvips and its hundred libraries.
#include "analysis/picture_decoder.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

#include "analysis/picture_child.h"
#include "analysis/picture_module.h"
#include "platform/memory_budget.h"

// A program that links the decoder in (the tests, the picture fuzzer) has it
// at hand; the programs themselves find it as the module.
#pragma weak orvan_picture_decode

namespace orvan {
namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// The BMP header's own claims, checked before the broad loader sees the file:
// a known info header, a size within the budget, a known compression, a
// palette of at most 256 colours (and at most one a pixel value), pixels
// that start within the file, and for uncompressed pixels a file long
// enough to hold them.
bool BmpHeaderOk(const uint8_t* bytes, size_t length, std::string* why) {
  if (length < 26) {
    *why = "the BMP file is shorter than its header";
    return false;
  }
  const uint32_t info = Le32(bytes + 14);
  int64_t w = 0;
  int64_t h = 0;
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t colours = 0;  // the palette's length, 0: as many as the bits give
  if (info == 12) {
    w = Le16(bytes + 18);
    h = Le16(bytes + 20);
    bits = length >= 26 ? Le16(bytes + 24) : 0;
  } else if (info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) {
    if (length < 54) {
      *why = "the BMP file is shorter than its header";
      return false;
    }
    w = static_cast<int32_t>(Le32(bytes + 18));
    h = static_cast<int32_t>(Le32(bytes + 22));
    if (h < 0) h = -h;  // top-down rows
    bits = Le16(bytes + 28);
    compression = Le32(bytes + 30);
    colours = Le32(bytes + 46);
  } else {
    *why = "the BMP file has an info header of a kind we do not read";
    return false;
  }
  if (w <= 0 || h <= 0) {
    *why = "the BMP header gives no size";
    return false;
  }
  if (w * h > kPixelBudget) {
    *why = OverBudgetReason(w, h);
    return false;
  }
  const bool bitfields = compression == 3 || compression == 6;
  const bool rle = compression == 1 || compression == 2;
  if (compression != 0 && !bitfields && !rle) {
    *why = "the BMP file holds its pixels in a compression we do not read";
    return false;
  }
  // gdk-pixbuf's loader compares the palette's length as a signed number: a
  // length past 2^31 passed its check and asked for gigabytes.
  if (colours > 256 || (bits <= 8 && colours > (1U << bits))) {
    *why = "the BMP header claims a palette of " + std::to_string(colours) + " colours";
    return false;
  }
  const int64_t offset = Le32(bytes + 10);
  if (offset > static_cast<int64_t>(length)) {
    *why = "the BMP file is shorter than its pixels";
    return false;
  }
  if (!rle) {
    const int64_t stride = (w * bits + 31) / 32 * 4;
    if (offset + stride * h > static_cast<int64_t>(length)) {
      *why = "the BMP file is shorter than its pixels";
      return false;
    }
  }
  return true;
}

using DecodeFunction = int (*)(const uint8_t*, size_t, int32_t, const uint8_t*,
                               const OrvanPictureCalls*);

struct Decoder {
  DecodeFunction decode = nullptr;
  std::string failure;     // why there is none
  bool no_memory = false;  // the failure was for want of memory, and may pass later
};

constexpr const char* kModuleName = "orvan-picture.so";

Decoder Refused(const std::string& why) {
  return {nullptr, "the picture decoder module could not be loaded: " + why};
}

// The program's own folder, or "" with *why saying why it is unknown.
std::string ProgramFolder(std::string* why) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) {
    *why = "the program's own location is unknown: " + error.message();
    return {};
  }
  return program.parent_path().string();
}

// Where the installation puts the decoder's files (relative to the program's
// folder), else beside the program (the build folder).
std::filesystem::path FoundBesideProgram(const std::filesystem::path& folder,
                                         const char* module_dir, const char* name) {
  std::error_code error;
  const std::filesystem::path installed = folder / module_dir / name;
  const std::filesystem::path built = folder / name;
  return !std::filesystem::exists(installed, error) && std::filesystem::exists(built, error)
             ? built
             : installed;
}

// The module is looked for only beside the program itself (the build
// folder) and where the installation puts it relative to the program, never
// through the environment or the working folder: what the user's files or
// settings say must not choose the code that runs.
Decoder LoadModule() {
  std::string unknown;
  const std::string folder = ProgramFolder(&unknown);
  if (folder.empty()) return Refused(unknown);
  const std::filesystem::path path =
      FoundBesideProgram(folder, ORVAN_PICTURE_MODULE_DIR, kModuleName);
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* text = dlerror();
    const std::string why = text != nullptr ? text : path.string();
    // The loader maps each library into the address space: under a limit on
    // it (ulimit -v) a full one says so in its own words.
    if (why.find("failed to map segment") != std::string::npos ||
        why.find("Cannot allocate memory") != std::string::npos) {
      Decoder decoder = Refused("not enough memory to map it (" + why + ")");
      decoder.no_memory = true;
      return decoder;
    }
    return Refused(why);
  }
  const auto* abi = static_cast<const int32_t*>(dlsym(module, "orvan_picture_abi"));
  if (abi == nullptr || *abi != ORVAN_PICTURE_ABI) {
    dlclose(module);
    return Refused(path.string() + " is of another version of the program");
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym gives functions so
  auto decode = reinterpret_cast<DecodeFunction>(dlsym(module, "orvan_picture_decode"));
  if (decode == nullptr) {
    dlclose(module);
    return Refused(path.string() + " has no decoder");
  }
  return {decode, ""};
}

// Found once per process; a module that cannot be loaded is not tried again,
// unless memory was what it lacked: another file's may be free by the next.
Decoder PictureDecoder() {
  static std::mutex mutex;
  static Decoder found;
  static bool settled = false;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!settled) {
    found =
        &orvan_picture_decode != nullptr ? Decoder{&orvan_picture_decode, "", false} : LoadModule();
    settled = !found.no_memory;
  }
  return found;
}

// What the module fills in, and what it asks for on the way.
struct Request {
  const FitSettings* settings;
  DecodedPicture* picture;
  std::string* why;
  bool no_memory = false;  // not even for the reason
};

void PlanFor(void* context, int32_t source_w, int32_t source_h, OrvanPicturePlan* out) {
  auto& request = *static_cast<Request*>(context);
  DecodedPicture& picture = *request.picture;
  picture.source_w = source_w;
  picture.source_h = source_h;
  picture.plan = PlanFit(source_w, source_h, *request.settings);
  const FitPlan& plan = picture.plan;
  *out = OrvanPicturePlan{plan.fitted ? 1 : 0,
                          plan.crop_x,
                          plan.crop_y,
                          plan.crop_w,
                          plan.crop_h,
                          plan.w,
                          plan.h,
                          plan.x,
                          plan.y,
                          plan.screen_w,
                          plan.screen_h};
}

uint8_t* PixelsFor(void* context, size_t size) {
  try {
    std::vector<uint8_t>& rgb = static_cast<Request*>(context)->picture->rgb;
    rgb.resize(size);
    return rgb.data();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void RefuseFor(void* context, const char* why) {
  auto& request = *static_cast<Request*>(context);
  try {
    *request.why = why;
  } catch (const std::bad_alloc&) {
    request.no_memory = true;
  }
}

// The format the first bytes announce, or kUnknown with the reason when
// they (or a BMP's header) refuse the file.
PictureFormat CheckedFormat(const uint8_t* bytes, size_t length, std::string* why) {
  const PictureFormat format = SniffPictureFormat(bytes, length);
  if (format == PictureFormat::kUnknown) {
    *why = kUnknownFormatReason;
  } else if (format == PictureFormat::kBmp && !BmpHeaderOk(bytes, length, why)) {
    return PictureFormat::kUnknown;
  }
  return format;
}

}  // namespace

std::string PictureHelperPath(const std::string& program_folder, const char* module_dir) {
  return FoundBesideProgram(program_folder, module_dir, kPictureHelperName).string();
}

bool DecodesInHelper() {
  if (&orvan_picture_decode != nullptr) return false;
  rlimit limit{};
  return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

Status DecodePicture(const uint8_t* bytes, size_t length, const FitSettings& settings,
                     DecodedPicture* picture) {
  if (!DecodesInHelper()) return DecodePictureHere(bytes, length, settings, picture);
  // What the first bytes refuse needs no helper.
  std::string why;
  if (CheckedFormat(bytes, length, &why) == PictureFormat::kUnknown) {
    return Failed(Outcome::kCannotConvert, std::move(why));
  }
  std::string unknown;
  const std::string folder = ProgramFolder(&unknown);
  if (folder.empty())
    return Failed(Outcome::kCannotConvert, "the picture decoder could not be started: " + unknown);
  try {
    if (DecodePictureInHelper(PictureHelperPath(folder, ORVAN_PICTURE_MODULE_DIR), bytes, length,
                              settings, picture, &why)) {
      return {};
    }
  } catch (const std::bad_alloc&) {
    return Failed(Outcome::kNoMemory, std::move(why));
  }
  return Failed(Outcome::kCannotConvert, std::move(why));
}

Status DecodePictureHere(const uint8_t* bytes, size_t length, const FitSettings& settings,
                         DecodedPicture* picture) {
  std::string why;
  const PictureFormat format = CheckedFormat(bytes, length, &why);
  if (format == PictureFormat::kUnknown) return Failed(Outcome::kCannotConvert, std::move(why));
  const Decoder decoder = PictureDecoder();
  if (decoder.decode == nullptr) {
    return Failed(decoder.no_memory ? Outcome::kNoMemory : Outcome::kCannotConvert,
                  decoder.failure);
  }
  // glib, under libvips, cannot fail an allocation: it ends the process (or
  // hangs in its own error path). Under a limit on the address space a
  // decode starts only with room for its estimated peak; that is an
  // estimate, and so the programs decode there in the helper, where an
  // allocation that still fails ends that decode alone.
  const int64_t need =
      EstimateDecodingPeak(bytes, std::min(length, kHeadLength), static_cast<int64_t>(length)) +
      DecoderAddressReserve();
  if (const int64_t left = AddressSpaceLeft(); left < need) {
    return Failed(Outcome::kNoMemory,
                  "not enough memory: decoding it takes about " + std::to_string(need >> 20) +
                      " MB, and the address space has " + std::to_string(left >> 20) + " MB left");
  }
  Request request{&settings, picture, &why};
  const OrvanPictureCalls calls{&request, PlanFor, PixelsFor, RefuseFor};
  const int result =
      decoder.decode(bytes, length, static_cast<int32_t>(format), settings.background, &calls);
  if (result == kOrvanPictureNoMemory || request.no_memory)
    return Failed(Outcome::kNoMemory, std::move(why));
  if (result != kOrvanPictureDecoded) return Failed(Outcome::kCannotConvert, std::move(why));
  return {};
}

}  // namespace orvan
