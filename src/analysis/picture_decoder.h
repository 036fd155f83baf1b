// Pictures of the common formats, decoded and fitted to the screen: 8-bit
// sRGB with no alpha, at the size the fit plan gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/fit.h"
#include "format/status.h"

namespace orvan {

enum class PictureFormat { kUnknown, kPng, kJpeg, kGif, kWebp, kTiff, kBmp };

// The format the file's first bytes announce; only these are decoded.
PictureFormat SniffPictureFormat(const uint8_t* bytes, size_t length);

#ifdef _WIN32
// What the Windows program reads: it has no decoding library, so the exact
// BMPs alone. Its help and its reason for any other file say so.
inline constexpr const char* kWindowsPictures =
    "uncompressed 24-bit BMP pictures, 64 to 256 dots wide (a multiple of 4) and 64 to 212 lines "
    "high";
#endif
// Why a file of no such format is refused.
inline constexpr const char* kUnknownFormatReason =
    "not a picture in a format Orvan reads (PNG, JPEG, GIF, WebP, TIFF or BMP)";

// A picture whose header claims more dots than this is refused before any
// pixel is decoded.
inline constexpr int64_t kPixelBudget = 100'000'000;

// Why a picture of w x h dots, over the budget, is refused.
inline std::string OverBudgetReason(int64_t w, int64_t h) {
  return "the picture claims " + std::to_string(w) + " x " + std::to_string(h) +
         " dots, more than 100 million";
}

// What decoding a file will take at its peak, told from its first bytes
// (kHeadLength of them, or the whole file when it is shorter) and its
// length, before the rest is read: the file's own bytes, the decoded dots as
// its format's decoder holds them, and a little for the pipeline. A file
// whose size cannot be told from there (a TIFF, a JPEG with its frame header
// further on) is taken at eight bytes for each byte of the file; one that
// claims more than kPixelBudget dots is refused before anything is decoded,
// and costs little more than its bytes; one of no format we read is refused
// on its first bytes, and costs those.
inline constexpr size_t kHeadLength = 64 << 10;
int64_t EstimateDecodingPeak(const uint8_t* head, size_t length, int64_t file_length);

struct DecodedPicture {
  int32_t source_w = 0;  // the picture's size, after its orientation is applied
  int32_t source_h = 0;
  FitPlan plan;
  std::vector<uint8_t> rgb;  // plan.screen_w x plan.screen_h, red, green, blue, top line first
};

// Decodes the file's bytes and fits the picture as `settings` ask. A file
// that is no picture we read, is damaged, or claims more than kPixelBudget
// dots is refused (kCannotConvert) with the reason, for a person to read;
// memory that could not be had for it (the decoder's, or the room to load
// the decoder itself) gives kNoMemory, with what lacked it when that can be
// said.
Status DecodePicture(const uint8_t* bytes, size_t length, const FitSettings& settings,
                     DecodedPicture* picture);

}  // namespace orvan
