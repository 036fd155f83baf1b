// The 16 programmable colours of SCREEN 10 to 12: as BASIC keeps them in
// video memory, and the two files that carry them to the machine beside a
// SCREEN 10 image whose dots show palette colours.
#pragma once

#include <array>
#include <cstdint>

#include "format/screen_format.h"

namespace orvan {

inline constexpr int kPaletteSize = 16;

// BASIC's copy of the palette in video memory, FA80H..FA9FH: two bytes an
// entry, (red << 4) | blue, then green, 3 bits a channel. COLOR=RESTORE
// loads it into the video chip; BLOAD ,S alone does not.
inline constexpr int32_t kPaletteTableAddress = 0xFA80;
inline constexpr int32_t kPaletteTableBytes = 2 * kPaletteSize;

// A BSAVE file of that table alone (NAME.PAL): the header, then the table.
inline constexpr int32_t kPaletteFileLength = kHeaderSize + kPaletteTableBytes;  // 39

// A BSAVE file of video memory from 0000H to the table's last byte: the
// picture's lines at 0000H, zeros up to the table, and the table in its
// place, so that one BLOAD brings both.
inline constexpr int32_t kWholeImageEnd = kPaletteTableAddress + kPaletteTableBytes - 1;  // FA9FH
inline constexpr int32_t kWholeImageLength = kHeaderSize + kWholeImageEnd + 1;            // 64167

struct PaletteColour {
  uint8_t r = 0;  // 0..7 each
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const PaletteColour&, const PaletteColour&) = default;
};

struct ScreenPalette {
  std::array<PaletteColour, kPaletteSize> entry{};
  friend bool operator==(const ScreenPalette&, const ScreenPalette&) = default;
};

// The table's 32 bytes.
void WritePaletteTable(const ScreenPalette& palette, uint8_t* table);

// Why a palette file or a whole image was not taken.
enum class PaletteFileError {
  kNone,
  kLength,  // not the length of either file
  kHeader,  // no BSAVE header for the addresses the file must cover
  kBits,    // a table byte with bits no palette level has
};

// The palette of a NAME.PAL file (kPaletteFileLength bytes).
void WritePaletteFile(const ScreenPalette& palette, uint8_t* file);
PaletteFileError ReadPaletteFile(const uint8_t* file, int64_t length, ScreenPalette* palette);

// A whole image (kWholeImageLength bytes) of h screen lines and a palette,
// and the reverse: its palette, and where its lines start in it (the lines
// are those of the whole screen, kScreenLines of them).
void WriteWholeImage(const uint8_t* lines, int32_t h, const ScreenPalette& palette, uint8_t* file);
bool IsWholeImageLength(int64_t length);
PaletteFileError ReadWholeImagePalette(const uint8_t* file, int64_t length, ScreenPalette* palette);

}  // namespace orvan
