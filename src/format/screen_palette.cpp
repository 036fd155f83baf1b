/*
 * Writes and checks the two BSAVE files that carry a palette: the table alone, or video memory
 * from 0 with the picture's lines and the table in place. Both writers put the header first and
 * share WritePaletteTable; both readers test length, then header, then table bits, and return the
 * first failure. Nothing is kept between calls, and the caller's buffer must hold the full file.
 */
#include "format/screen_palette.h"

#include <cstring>

namespace orvan {
namespace {

// Low byte first: FA80H is stored as 80H, FAH.
void PutWord(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

int32_t Word(const uint8_t* at) { return at[0] | (at[1] << 8); }

// The execution address is 0: BLOAD ,S never runs the file.
void PutBsaveHeader(uint8_t* file, int32_t start, int32_t end) {
  file[0] = static_cast<uint8_t>(kBsaveTypeByte);
  PutWord(file + 1, start);
  PutWord(file + 3, end);
  PutWord(file + 5, 0);
}

// The execution address is not compared, so a file with another one still passes.
bool HasBsaveHeader(const uint8_t* file, int32_t start, int32_t end) {
  return file[0] == kBsaveTypeByte && Word(file + 1) == start && Word(file + 3) == end;
}

// Bits 3 and 7 of the first byte and bits 3..7 of the second belong to no
// level: a table of ours never sets them, so one that does is not ours.
PaletteFileError ReadTable(const uint8_t* table, ScreenPalette* palette) {
  // Filled aside and copied out only once every entry has passed, so a failure leaves *palette as
  // it was.
  ScreenPalette read;
  for (size_t n = 0; n < kPaletteSize; ++n) {
    const uint8_t red_blue = table[2 * n];
    const uint8_t green = table[2 * n + 1];
    if ((red_blue & 0x88) != 0 || (green & 0xF8) != 0) return PaletteFileError::kBits;
    read.entry[n] = PaletteColour{static_cast<uint8_t>(red_blue >> 4), green,
                                  static_cast<uint8_t>(red_blue & 7)};
  }
  *palette = read;
  return PaletteFileError::kNone;
}

}  // namespace

void WritePaletteTable(const ScreenPalette& palette, uint8_t* table) {
  for (size_t n = 0; n < kPaletteSize; ++n) {
    const PaletteColour& c = palette.entry[n];
    // Red 5, green 3, blue 2 become 52H, 03H. The masks keep a level above 7 from spilling into
    // bits that ReadTable refuses.
    table[2 * n] = static_cast<uint8_t>(((c.r & 7) << 4) | (c.b & 7));
    table[2 * n + 1] = static_cast<uint8_t>(c.g & 7);
  }
}

void WritePaletteFile(const ScreenPalette& palette, uint8_t* file) {
  PutBsaveHeader(file, kPaletteTableAddress, kWholeImageEnd);
  WritePaletteTable(palette, file + kHeaderSize);
}

PaletteFileError ReadPaletteFile(const uint8_t* file, int64_t length, ScreenPalette* palette) {
  // The length goes first: the header and table reads below rely on those bytes being there.
  if (length != kPaletteFileLength) return PaletteFileError::kLength;
  if (!HasBsaveHeader(file, kPaletteTableAddress, kWholeImageEnd)) return PaletteFileError::kHeader;
  return ReadTable(file + kHeaderSize, palette);
}

void WriteWholeImage(const uint8_t* lines, int32_t h, const ScreenPalette& palette, uint8_t* file) {
  PutBsaveHeader(file, 0, kWholeImageEnd);
  uint8_t* memory = file + kHeaderSize;
  // Must come before the two writes below; it leaves zeros under a short picture and up to the
  // table. Even 212 lines end at D3FFH, short of the table at FA80H.
  std::memset(memory, 0, static_cast<size_t>(kWholeImageEnd) + 1);
  std::memcpy(memory, lines, static_cast<size_t>(h) * kLineBytes);
  WritePaletteTable(palette, memory + kPaletteTableAddress);
}

bool IsWholeImageLength(int64_t length) { return length == kWholeImageLength; }

PaletteFileError ReadWholeImagePalette(const uint8_t* file, int64_t length,
                                       ScreenPalette* palette) {
  if (!IsWholeImageLength(length)) return PaletteFileError::kLength;
  if (!HasBsaveHeader(file, 0, kWholeImageEnd)) return PaletteFileError::kHeader;
  return ReadTable(file + kHeaderSize + kPaletteTableAddress, palette);
}

}  // namespace orvan
