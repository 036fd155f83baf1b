// BMP pictures of every kind (palettes of 1, 4 and 8 bits, RLE4 and RLE8,
// 16 and 32 bits with or without bit fields, top-down rows, OS/2, V4 and V5
// headers) decoded by gdk-pixbuf's BMP loader, which its project fuzzes and
// keeps. Part of the decoder module, beside libvips (which reads no BMP).
#pragma once

#include <vips/vips.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvan {

enum class BmpLoad { kLoaded, kRefused, kNoMemory };

// Decodes the whole file into an 8-bit sRGB image of 3 bands, or of 4 where
// the file may leave dots out (RLE) or holds alpha (32 bits); the image owns
// its pixels. Otherwise gives a reason for a person to read: the loader
// refused the file, the file ends before its last line, or the picture
// claims more than the budget's dots (kRefused); or memory could not be had
// for its dots (kNoMemory).
BmpLoad LoadBmp(const uint8_t* bytes, size_t length, VipsImage** out, std::string* why);

}  // namespace orvan
