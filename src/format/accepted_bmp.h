// The picture file every conversion starts from: an uncompressed 24-bit BMP
// of at most the screen's size, with its rows bottom up.
#pragma once

#include <cstdint>
#include <vector>

#include "format/screen_format.h"

namespace orvan {

inline constexpr int kPixelOffset = 54;
// The length of the largest picture AcceptSourceImage can accept (256 x 212).
inline constexpr int32_t kMaxSourceLength = kPixelOffset + 3 * kMaxWidth * kMaxHeight;

// True when the file's width, height and length describe a picture we can
// convert; fills *size then. Reads nothing beyond `length` bytes.
bool AcceptSourceImage(const uint8_t* bytes, int32_t length, PictureSize* size);

// The length of the largest interlaced frame AcceptFrameImage can accept
// (256 x 424).
inline constexpr int32_t kMaxFrameSourceLength = kPixelOffset + 3 * kMaxWidth * kMaxFrameLines;
// The same acceptance for an interlaced frame: a picture taller than a
// screen, of up to kMaxFrameLines lines.
bool AcceptFrameImage(const uint8_t* bytes, int32_t length, PictureSize* size);
// True when the file is of the accepted form in all but its height, which
// is more than a frame's.
bool IsTallerThanFrame(const uint8_t* bytes, int32_t length);

// Writes the accepted BMP of a w x h picture given as red, green, blue
// bytes with the top line first (kPixelOffset + 3 w h bytes at `bmp`).
void WriteAcceptedBmp(const uint8_t* rgb, int32_t w, int32_t h, uint8_t* bmp);

// The reverse: the 8-bit colours of an accepted BMP of `size` as stored,
// red, green, blue per dot, top line first.
void ReadAcceptedBmp(const uint8_t* bmp, PictureSize size, std::vector<uint8_t>* rgb);

}  // namespace orvan
