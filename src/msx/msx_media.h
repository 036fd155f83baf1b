// Media that show screen images on an MSX2+ with nothing else: a cartridge
// ROM that runs a slideshow by itself, a 720 KB MSX-DOS disk image with an
// AUTOEXEC.BAS slideshow, and the BASIC lines that show one image.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/screen_format.h"
#include "format/screen_palette.h"

namespace orvan {

// The 16 palette entries as BASIC keeps them at FA80H..FA9FH and as they go
// to the VDP's port 9Ah from entry 0 on: (red << 4) | blue, then green
// (WritePaletteTable's bytes).
using MediaPalette = std::array<uint8_t, kPaletteTableBytes>;

// One screen image as it goes on a medium.
struct MediaPicture {
  ScreenMode screen = ScreenMode::kScreen12;
  int32_t lines = 0;          // 1..212
  std::vector<uint8_t> data;  // lines x 256 bytes, the top line first
  // An interlaced frame's page 1 (its odd lines; `data` is then page 0, its
  // even lines), shown on the alternate fields; 0 and empty for any other
  // picture.
  int32_t page1_lines = 0;
  std::vector<uint8_t> page1_data;
  // The palette its SCREEN 10 palette dots show; none for a picture of YJK
  // colours alone, which shows the same whatever the palette holds.
  std::optional<MediaPalette> palette;
  // Its BSAVE file is video memory from 0000H up to the palette table, with
  // the table in its place (the lines are then the screen's 212), in place of
  // the lines alone and a NAME.PAL beside them.
  bool palette_in_image = false;
};

// An ASCII16 cartridge holds 256 banks of 16 KB; the first is the loader's.
inline constexpr int64_t kCartridgeBankBytes = int64_t{16} * 1024;
inline constexpr int64_t kMaxCartridgeBytes = 256 * kCartridgeBankBytes;
inline constexpr int32_t kMaxCartridgePictures = 255;  // the loader's table counts in one byte

struct CartridgeResult {
  std::vector<uint8_t> rom;  // empty when the pictures do not fit
  int64_t needed_bytes = 0;  // what the pictures and the loader take before padding
};

// The cartridge ROM showing the pictures in turn, the next one after a key
// (with one picture it stays), each with its palette loaded into the VDP
// when it has one, padded to a power of two of at least 64 KB.
CartridgeResult BuildCartridge(const std::vector<MediaPicture>& pictures);

// The 8.3 names of the images on the disk, upper case, from their file names
// (the folder left out). A name that is already 8.3 is kept; a longer one is
// cut and given a "~N" tail that no other name has. Empty, with `collision`
// set to the indices of the two names, when two names that are already 8.3
// are the same on the disk.
std::vector<std::string> DiskNames(const std::vector<std::string>& image_names, int collision[2]);

// One image's 8.3 name, as DiskNames gives it for a single image.
std::string DiskName(std::string_view image_name);

// A 720 KB MSX-DOS disk: 1440 sectors of 512 bytes, FAT12, media F9h.
inline constexpr int64_t kDiskBytes = int64_t{1440} * 512;
inline constexpr int32_t kDiskClusterBytes = 1024;
inline constexpr int32_t kDiskDataClusters =
    713;  // 1440 less boot, 2 x 3 FAT and 7 root sectors, in pairs
inline constexpr int32_t kDiskRootEntries = 112;

struct DiskFile {
  std::string name;  // 8.3, upper case, "NAME.EXT"
  std::vector<uint8_t> bytes;
};

struct DiskResult {
  std::vector<uint8_t> image;  // empty when the files do not fit
  int32_t needed_clusters = 0;
};

// The disk holding the files in the root folder, dated `when` (local time).
DiskResult BuildDiskImage(const std::vector<DiskFile>& files, std::time_t when);

// The BSAVE file of a picture (its page 0, for an interlaced frame), as
// BLOAD ,S reads it into VRAM: its lines, or with `palette_in_image` video
// memory up to the palette table.
std::vector<uint8_t> BsaveFile(const MediaPicture& picture);

// The BSAVE file of the palette table alone (NAME.PAL), as BLOAD ,S reads it
// to FA80H for COLOR=RESTORE.
std::vector<uint8_t> PaletteBsaveFile(const MediaPalette& palette);

// One picture of a BASIC slideshow, by the 8.3 names of its files.
struct SlideshowPicture {
  std::string image;              // an interlaced frame's page 0
  std::string page1;              // an interlaced frame's page 1; empty for any other picture
  std::string palette;            // its NAME.PAL; empty when it has none or its image carries it
  bool palette_in_image = false;  // its image's BSAVE file holds the palette table
};

// ASCII BASIC (CR LF lines, 1Ah at the end) that sets the mode and BLOADs
// each picture's files with ,S, then its palette, if it has one, with
// COLOR=RESTORE; it waits for a key before the next, and after the last
// begins again; one picture stays. Interlaced when the first picture is (all
// or none are).
std::string SlideshowBasicOf(const std::vector<SlideshowPicture>& pictures, ScreenMode screen_mode);

// The same of pictures without palettes, by their images' names:
// interlaced, the names go in pairs, page 0's and page 1's of one picture.
std::string SlideshowBasic(const std::vector<std::string>& disk_names, ScreenMode screen_mode,
                           bool interlaced = false);

}  // namespace orvan
