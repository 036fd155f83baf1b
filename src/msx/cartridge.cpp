#include <algorithm>
#include <cstddef>
#include <optional>

#include "msx/cartridge_loader_code.h"  // kCartridgeLoader, written by the build from cartridge_loader.asm
#include "msx/msx_media.h"

namespace orvan {
namespace {

constexpr uint8_t kStoreOpcode = 0x32;  // ld (nn),a: what openMSX's mapper guess counts
constexpr uint8_t kEscape = 0x33;
constexpr int32_t kPageBytes = 256;
constexpr int64_t kWindowAddress = 0x8000;
constexpr int64_t kLeastRomBytes =
    int64_t{64} * 1024;  // below this openMSX takes a ROM for a plain one
constexpr size_t kTableEntryBytes = 4;
// In an entry's R#25 byte: a second entry follows, for VRAM page 1; the
// palette is in the last bytes of the page of line kinds.
constexpr uint8_t kInterlacedFlag = 0x80;
constexpr uint8_t kPaletteFlag = 0x40;
constexpr size_t kPaletteAt = kPageBytes - kPaletteTableBytes;
static_assert(kScreenLines < static_cast<int32_t>(kPaletteAt),
              "the line kinds and the palette share one page");
// A palette byte never has bit 7 (3 bits a channel); set, it keeps the
// stored palette free of 32h.
constexpr uint8_t kPaletteMark = 0x80;

constexpr uint8_t kPlainLine = 0;
constexpr uint8_t kEscapedLine = 0xFE;
constexpr uint8_t kLastLine = 0xFF;

// The key that takes no byte of the line to 32h, and is no kind of its own;
// 0 when every key would (the line holds all 256 values).
uint8_t XorKey(const uint8_t* line) {
  bool spoilt[256] = {};
  for (int32_t i = 0; i < kPageBytes; ++i) spoilt[line[i] ^ kStoreOpcode] = true;
  for (int key = 1; key < kEscapedLine; ++key) {
    if (!spoilt[key] && key != kStoreOpcode) return static_cast<uint8_t>(key);
  }
  return 0;
}

void AddEscapedLine(const uint8_t* line, std::vector<uint8_t>* stored) {
  const size_t at = stored->size();
  for (int32_t i = 0; i < kPageBytes; ++i) {
    if (line[i] == kStoreOpcode || line[i] == kEscape) {
      stored->push_back(kEscape);
      stored->push_back(static_cast<uint8_t>(line[i] - kStoreOpcode));
    } else {
      stored->push_back(line[i]);
    }
  }
  stored->resize(at + 2 * size_t{kPageBytes}, 0);
}

// The lines of a picture as the loader reads them (cartridge_loader.asm): a
// page of line kinds (and the palette, when there is one), then the lines.
// No stored byte is 32h.
std::vector<uint8_t> StoredPicture(int32_t lines, const std::vector<uint8_t>& data,
                                   const std::optional<MediaPalette>& palette) {
  std::vector<uint8_t> stored(kPageBytes, kLastLine);
  if (palette) {
    for (size_t i = 0; i < palette->size(); ++i)
      stored[kPaletteAt + i] = static_cast<uint8_t>((*palette)[i] | kPaletteMark);
  }
  for (int32_t y = 0; y < lines; ++y) {
    const uint8_t* line = data.data() + static_cast<ptrdiff_t>(y) * kPageBytes;
    // The kinds go in afterwards: the lines move the vector.
    uint8_t kind = kPlainLine;
    if (std::find(line, line + kPageBytes, kStoreOpcode) == line + kPageBytes) {
      stored.insert(stored.end(), line, line + kPageBytes);
    } else if (const uint8_t key = XorKey(line); key != 0) {
      kind = key;
      for (int32_t i = 0; i < kPageBytes; ++i) stored.push_back(line[i] ^ key);
    } else {
      kind = kEscapedLine;
      AddEscapedLine(line, &stored);
    }
    stored[static_cast<size_t>(y)] = kind;
  }
  return stored;
}

int64_t RomSize(int64_t needed) {
  int64_t size = kLeastRomBytes;
  while (size < needed) size *= 2;
  return size;
}

}  // namespace

CartridgeResult BuildCartridge(const std::vector<MediaPicture>& pictures) {
  CartridgeResult result;
  std::vector<uint8_t> bank0(kCartridgeLoader, kCartridgeLoader + sizeof kCartridgeLoader);
  bank0.push_back(static_cast<uint8_t>(pictures.size()));
  std::vector<uint8_t> banks;  // from bank 1 on
  const auto add_page = [&](ScreenMode screen, uint8_t flags, int32_t lines,
                            const std::vector<uint8_t>& data,
                            const std::optional<MediaPalette>& palette) {
    const std::vector<uint8_t> stored = StoredPicture(lines, data, palette);
    const int64_t at = static_cast<int64_t>(banks.size());
    const int64_t bank = 1 + at / kCartridgeBankBytes;
    const int64_t address = kWindowAddress + at % kCartridgeBankBytes;
    const uint8_t entry[kTableEntryBytes] = {
        static_cast<uint8_t>((screen == ScreenMode::kScreen10 ? 0x18 : 0x08) | flags),
        static_cast<uint8_t>(bank & 0xFF), static_cast<uint8_t>(address >> 8),
        static_cast<uint8_t>(lines)};
    bank0.insert(bank0.end(), entry, entry + kTableEntryBytes);
    banks.insert(banks.end(), stored.begin(), stored.end());
  };
  for (const MediaPicture& picture : pictures) {
    const bool interlaced = picture.page1_lines > 0;
    const uint8_t flags = static_cast<uint8_t>((interlaced ? kInterlacedFlag : 0) |
                                               (picture.palette ? kPaletteFlag : 0));
    add_page(picture.screen, flags, picture.lines, picture.data, picture.palette);
    if (interlaced)
      add_page(picture.screen, 0, picture.page1_lines, picture.page1_data, std::nullopt);
  }
  result.needed_bytes = kCartridgeBankBytes + static_cast<int64_t>(banks.size());
  if (pictures.empty() || pictures.size() > static_cast<size_t>(kMaxCartridgePictures) ||
      result.needed_bytes > kMaxCartridgeBytes) {
    return result;
  }
  // Unused space is FFh, as in an erased flash chip.
  result.rom.assign(static_cast<size_t>(RomSize(result.needed_bytes)), 0xFF);
  std::copy(bank0.begin(), bank0.end(), result.rom.begin());
  std::copy(banks.begin(), banks.end(), result.rom.begin() + kCartridgeBankBytes);
  return result;
}

}  // namespace orvan
