// Decodes a SCREEN 12 / SCREEN 10 screen image into the colours the V9958
// puts on the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/screen_format.h"
#include "format/screen_palette.h"
#include "format/yjk_colour.h"
#include "preview/preview_error.h"
#include "preview/screen_palette_lookup.h"

namespace orvan {

// An 8-bit RGB picture, top line first, red, green, blue per dot.
struct RgbPicture {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<uint8_t> rgb;
};

// Where the screen lines sit in a screen image file.
struct ScreenLayout {
  int32_t h = 0;
  int32_t data_offset = 0;  // 7 behind a BSAVE header, 0 for bare lines
};

// True when a file of this length can hold 1..212 whole screen lines, bare
// (256 x h) or behind a BSAVE header (256 x h + 7). Lets a loader refuse a
// wrong file before reading it.
bool IsScreenImageLength(int64_t length);

// The layout of a screen image of `length` bytes: a header is present when
// the length is 256 x h + 7 and the first byte is 0xFE. False for any other
// file, which is then no screen image.
bool FindScreenLayout(const uint8_t* bytes, int64_t length, ScreenLayout* layout);

// The same for a file that may also be a whole image of video memory up to
// the palette table, whose lines are those of the whole screen behind its
// header; its header and palette are for the palette's reader to judge.
bool IsImageFileLength(int64_t length);
bool FindImageLayout(const uint8_t* bytes, int64_t length, ScreenLayout* layout);

// The colours of one four-dot YJK group. K comes from the low three bits of
// bytes 0 (low half) and 1 (high half), J from bytes 2 and 3. SCREEN 12 takes
// Y from bits 7..3 of each byte; SCREEN 10 from bits 7..4, and a dot whose
// attribute bit 3 is set shows palette colour (byte >> 4) instead: of
// `palette` where one is given, else of the MSX2 default palette.
void DecodeYjkGroup(const uint8_t bytes[4], ScreenMode screen_mode, Rgb5 out[4],
                    const ScreenPalette* palette = nullptr);

// Palette colour n (0..15) of the MSX2 default palette on the 5-bit scale.
Rgb5 DefaultPaletteColour(int n);

// 5-bit channel to 8 bits, c x 255 / 31 rounded down.
int32_t ExpandChannel(int32_t c5);

// Decodes h screen lines of 256 bytes into a 256 x h picture.
// SCREEN 10's palette dots show `palette` where one is given.
void DecodeScreenLines(const uint8_t* lines, int32_t h, ScreenMode screen_mode, RgbPicture* picture,
                       const ScreenPalette* palette = nullptr);

// The frame of an interlaced pair: page 0's lines on its even lines, page
// 1's on its odd ones. False when the pages cannot be one frame's (page 0
// has as many lines as page 1, or one more, and both are as wide).
bool InterleavePages(const RgbPicture& page0, const RgbPicture& page1, RgbPicture* frame);

// True when the name ends in ".s10" (any case): the screen mode a preview
// takes when none is given.
bool HasS10Suffix(std::string_view path);

// Reads and decodes a screen image file; on failure the result is about
// `path`. SCREEN 10's palette dots show the palette found where `palette`
// says (by default a whole image's own, else the palette file beside the
// image); an image with palette dots and no palette is refused, one without
// any needs none.
PreviewResult LoadScreenPreview(std::string_view path, ScreenMode screen_mode, RgbPicture* picture);
PreviewResult LoadScreenPreview(std::string_view path, ScreenMode screen_mode,
                                const PaletteWhere& palette, RgbPicture* picture);

}  // namespace orvan
