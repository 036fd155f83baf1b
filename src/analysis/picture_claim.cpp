// What a picture's first bytes say of it: its format, and the size it
// claims, for the memory its decoding will take. Compiled on every system,
// so that a batch is admitted by the same rule wherever it runs.
#include <algorithm>
#include <cstring>

#include "analysis/picture_decoder.h"

namespace orvan {
namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

bool StartsWith(const uint8_t* bytes, size_t length, const char* magic, size_t size,
                size_t at = 0) {
  return length >= at + size && std::memcmp(bytes + at, magic, size) == 0;
}

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// A picture's claimed size, and what its decoder holds for each dot.
struct Claim {
  int64_t w = 0;
  int64_t h = 0;
  int64_t bytes_per_dot = 0;  // 0: the size is not told in the head
};

// PNG: the first chunk. An interlaced picture is decoded whole (and copied
// once), at its channels and depth; one row after another otherwise.
Claim PngClaim(const uint8_t* bytes, size_t length) {
  if (length < 29) return {};
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint32_t depth = bytes[24];
  const uint32_t colour = bytes[25];
  const int64_t channels = colour < 7 && kChannels[colour] != 0 ? kChannels[colour] : 4;
  const int64_t sample = depth == 16 ? 2 : 1;
  const bool interlaced = bytes[28] != 0;
  return {Be32(bytes + 16), Be32(bytes + 20),
          interlaced ? 2 * channels * sample : channels * sample};
}

// JPEG: the frame header, found from marker to marker. A progressive
// picture keeps every coefficient until the last scan (two bytes for each
// of three samples) besides its dots.
Claim JpegClaim(const uint8_t* bytes, size_t length) {
  size_t at = 2;
  while (at + 9 < length) {
    if (bytes[at] != 0xFF) return {};
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      return {Be16(bytes + at + 7), Be16(bytes + at + 5), progressive ? 9 : 3};
    }
    at += 2 + Be16(bytes + at + 2);
  }
  return {};
}

// WebP: the canvas of an extended file, or the frame of a simple one.
Claim WebpClaim(const uint8_t* bytes, size_t length) {
  if (length < 30) return {};
  const auto le24 = [bytes](size_t at) {
    return Le16(bytes + at) | (uint32_t{bytes[at + 2]} << 16);
  };
  if (StartsWith(bytes, length, "VP8X", 4, 12))
    return {int64_t{le24(24)} + 1, int64_t{le24(27)} + 1, 8};
  if (StartsWith(bytes, length, "VP8L", 4, 12)) {
    const uint32_t bits = Le32(bytes + 21);
    return {int64_t{bits & 0x3FFF} + 1, int64_t{(bits >> 14) & 0x3FFF} + 1, 8};
  }
  if (StartsWith(bytes, length, "VP8 ", 4, 12))
    return {Le16(bytes + 26) & 0x3FFF, Le16(bytes + 28) & 0x3FFF, 8};
  return {};
}

Claim BmpClaim(const uint8_t* bytes, size_t length) {
  if (length < 26) return {};
  const uint32_t info = Le32(bytes + 14);
  if (info == 12) return {Le16(bytes + 18), Le16(bytes + 20), 7};
  int64_t h = static_cast<int32_t>(Le32(bytes + 22));
  // gdk-pixbuf's picture, with room for alpha, and libvips' copy of it.
  return {static_cast<int32_t>(Le32(bytes + 18)), h < 0 ? -h : h, 7};
}

Claim ClaimOf(const uint8_t* bytes, size_t length) {
  switch (SniffPictureFormat(bytes, length)) {
    case PictureFormat::kPng:
      return PngClaim(bytes, length);
    case PictureFormat::kJpeg:
      return JpegClaim(bytes, length);
    // The frame and libvips' image of it, four bytes a dot each.
    case PictureFormat::kGif:
      return length >= 10 ? Claim{Le16(bytes + 6), Le16(bytes + 8), 8} : Claim{};
    case PictureFormat::kWebp:
      return WebpClaim(bytes, length);
    case PictureFormat::kBmp:
      return BmpClaim(bytes, length);
    case PictureFormat::kTiff:
    case PictureFormat::kUnknown:
      break;
  }
  return {};
}

}  // namespace

PictureFormat SniffPictureFormat(const uint8_t* bytes, size_t length) {
  if (StartsWith(bytes, length, "\x89PNG\r\n\x1a\n", 8)) return PictureFormat::kPng;
  if (StartsWith(bytes, length, "\xff\xd8\xff", 3)) return PictureFormat::kJpeg;
  if (StartsWith(bytes, length, "GIF87a", 6) || StartsWith(bytes, length, "GIF89a", 6))
    return PictureFormat::kGif;
  if (StartsWith(bytes, length, "RIFF", 4) && StartsWith(bytes, length, "WEBP", 4, 8))
    return PictureFormat::kWebp;
  if (StartsWith(bytes, length, "II*\0", 4) || StartsWith(bytes, length, "MM\0*", 4))
    return PictureFormat::kTiff;
  if (StartsWith(bytes, length, "BM", 2)) return PictureFormat::kBmp;
  return PictureFormat::kUnknown;
}

int64_t EstimateDecodingPeak(const uint8_t* head, size_t length, int64_t file_length) {
  // The resampling's lines, the screen and the encoder's copy of it.
  constexpr int64_t kPipeline = 16 << 20;
  // Refused on its first bytes, before the rest is read.
  if (SniffPictureFormat(head, length) == PictureFormat::kUnknown)
    return std::min<int64_t>(file_length, 64);
  const Claim claim = ClaimOf(head, length);
  if (claim.bytes_per_dot == 0) return kPipeline + 8 * file_length;
  // Each side alone first: a PNG may claim 2^32 - 1 dots a side, whose
  // product 64 bits do not hold.
  if (claim.w <= 0 || claim.h <= 0 || claim.w > kPixelBudget || claim.h > kPixelBudget ||
      claim.w * claim.h > kPixelBudget) {
    return kPipeline + file_length;
  }
  return kPipeline + file_length + claim.w * claim.h * claim.bytes_per_dot;
}

}  // namespace orvan
