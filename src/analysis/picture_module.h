// The boundary between the converter and its picture decoder module
// (orvan-picture.so), which holds everything that needs libvips. The module
// is loaded only when a picture has to be decoded, so that a process that
// converts accepted BMPs (or only prints its version) never pays for
// loading libvips and the hundred libraries behind it. Across the boundary
// there are only C types; the core checks the module's ABI number first.
#pragma once

#include <stddef.h>  // NOLINT(modernize-deprecated-headers): a C interface
#include <stdint.h>  // NOLINT(modernize-deprecated-headers)

extern "C" {

// Raised whenever anything below changes its meaning or layout, or the
// values of orvan::PictureFormat change.
#define ORVAN_PICTURE_ABI 1

// orvan::FitPlan, field for field.
struct OrvanPicturePlan {
  int32_t fitted;
  int32_t crop_x, crop_y, crop_w, crop_h;
  int32_t w, h, x, y;
  int32_t screen_w, screen_h;
};

// What the module asks of the converter while it decodes one picture.
struct OrvanPictureCalls {
  void* context;
  // The fit of a source of this size (after its orientation is applied).
  void (*plan_fit)(void* context, int32_t source_w, int32_t source_h,
                   struct OrvanPicturePlan* plan);
  // Room for the screen_w x screen_h x 3 dots; NULL when there is no memory.
  uint8_t* (*pixels)(void* context, size_t size);
  // The reason a picture is refused, for a person to read.
  void (*refuse)(void* context, const char* why);
};

enum { kOrvanPictureDecoded = 0, kOrvanPictureRefused = 1, kOrvanPictureNoMemory = 2 };

// Decodes a file of `format` (an orvan::PictureFormat) whose first bytes the
// converter has checked, flattens it onto `background` (red, green, blue)
// and fits it by the plan it asks for. Returns one of the values above.
__attribute__((visibility("default"))) int orvan_picture_decode(
    const uint8_t* bytes, size_t length, int32_t format, const uint8_t background[3],
    const struct OrvanPictureCalls* calls);

// The module's ORVAN_PICTURE_ABI.
__attribute__((visibility("default"))) extern const int32_t orvan_picture_abi;

}  // extern "C"
