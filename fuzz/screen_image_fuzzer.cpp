// libFuzzer target: any bytes as a file that orvan preview reads, through
// the readers it meets them with. The first input byte chooses the screen
// mode (bit 0: SCREEN 10); the rest is the file. As a palette file and as a
// whole image its palette is read: a palette taken gives back its table
// bytes when written again, and one refused for its bits has a byte with
// bits no level has. As a screen image its layout must cover the file
// exactly, and its lines are decoded with the whole image's own palette
// (or the default one): every SCREEN 10 dot whose attribute bit is set
// shows its entry's levels as the screen shows them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format/screen_palette.h"
#include "format/yjk_colour.h"
#include "fuzz_check.h"
#include "preview/screen_decoder.h"

namespace orvan {
namespace {

bool TableHasForeignBits(const uint8_t* table) {
  for (int n = 0; n < kPaletteSize; ++n) {
    if ((table[2 * n] & 0x88) != 0 || (table[2 * n + 1] & 0xF8) != 0) return true;
  }
  return false;
}

// The palette read from a table at `table` (the file's own bytes): written
// again it is the same table.
void CheckReadTable(PaletteFileError read, const ScreenPalette& palette, const uint8_t* table,
                    bool header_right) {
  if (!header_right) {
    FUZZ_CHECK(read == PaletteFileError::kHeader);
    return;
  }
  FUZZ_CHECK(read ==
             (TableHasForeignBits(table) ? PaletteFileError::kBits : PaletteFileError::kNone));
  if (read != PaletteFileError::kNone) return;
  uint8_t again[kPaletteTableBytes];
  WritePaletteTable(palette, again);
  FUZZ_CHECK(std::memcmp(again, table, kPaletteTableBytes) == 0);
}

bool HeaderIs(const uint8_t* file, int32_t start, int32_t end) {
  return file[0] == kBsaveTypeByte && (file[1] | (file[2] << 8)) == start &&
         (file[3] | (file[4] << 8)) == end;
}

void CheckShownDots(const uint8_t* lines, const ScreenLayout& layout, const RgbPicture& picture,
                    const ScreenPalette* palette) {
  FUZZ_CHECK(picture.w == kLineBytes && picture.h == layout.h);
  FUZZ_CHECK(picture.rgb.size() == static_cast<size_t>(kLineBytes) * 3 * layout.h);
  if (palette == nullptr) return;
  for (size_t at = 0; at < static_cast<size_t>(kLineBytes) * layout.h; ++at) {
    if ((lines[at] & 8) == 0) continue;
    const PaletteColour& c = palette->entry[lines[at] >> 4];
    const uint8_t* dot = picture.rgb.data() + 3 * at;
    FUZZ_CHECK(dot[0] == ExpandChannel(PaletteLevel5(c.r)));
    FUZZ_CHECK(dot[1] == ExpandChannel(PaletteLevel5(c.g)));
    FUZZ_CHECK(dot[2] == ExpandChannel(PaletteLevel5(c.b)));
  }
}

void FuzzOneInput(const uint8_t* file, size_t length, ScreenMode screen) {
  const auto size = static_cast<int64_t>(length);
  ScreenPalette palette;
  const PaletteFileError as_palette = ReadPaletteFile(file, size, &palette);
  if (size != kPaletteFileLength) {
    FUZZ_CHECK(as_palette == PaletteFileError::kLength);
  } else {
    CheckReadTable(as_palette, palette, file + kHeaderSize,
                   HeaderIs(file, kPaletteTableAddress, kWholeImageEnd));
  }
  ScreenPalette own;
  const PaletteFileError as_whole = ReadWholeImagePalette(file, size, &own);
  FUZZ_CHECK((as_whole == PaletteFileError::kLength) == !IsWholeImageLength(size));
  if (IsWholeImageLength(size)) {
    CheckReadTable(as_whole, own, file + kHeaderSize + kPaletteTableAddress,
                   HeaderIs(file, 0, kWholeImageEnd));
  }

  // A whole image holds the screen's lines behind its header.
  ScreenLayout layout;
  if (IsWholeImageLength(size)) {
    layout = ScreenLayout{kScreenLines, kHeaderSize};
  } else if (!FindScreenLayout(file, size, &layout)) {
    return;
  } else {
    FUZZ_CHECK(layout.h >= 1 && layout.h <= kScreenLines);
    FUZZ_CHECK(layout.data_offset + int64_t{kLineBytes} * layout.h == size);
  }
  const ScreenPalette* shown =
      screen == ScreenMode::kScreen10 && as_whole == PaletteFileError::kNone ? &own : nullptr;
  RgbPicture picture;
  DecodeScreenLines(file + layout.data_offset, layout.h, screen, &picture, shown);
  CheckShownDots(file + layout.data_offset, layout, picture, shown);
}

}  // namespace
}  // namespace orvan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvan;
  if (size < 1) return 0;
  // A block of exactly the file's length, so that any read past its end is seen.
  const size_t length = size - 1;
  auto* file = new uint8_t[length == 0 ? 1 : length];
  if (length != 0) std::memcpy(file, data + 1, length);
  FuzzOneInput(file, length, (data[0] & 1) != 0 ? ScreenMode::kScreen10 : ScreenMode::kScreen12);
  delete[] file;
  return 0;
}
