// Where a preview finds the palette of a SCREEN 10 image whose dots show
// palette colours: in the image itself when it is a whole image of video
// memory up to the palette table, else in NAME.pal beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/screen_palette.h"

namespace orvan {

enum class PaletteFound {
  kNone,     // neither: no palette file beside the image
  kInImage,  // the image is a whole image
  kBeside,   // NAME.pal beside it
};

struct PaletteLookup {
  PaletteFound found = PaletteFound::kNone;
  ScreenPalette palette;
  // One line about a palette that is there but cannot be used (a damaged
  // palette file or whole image, a palette file that cannot be read);
  // empty otherwise.
  std::string problem;
};

// The palette file beside an image: its path with the extension replaced by
// ".pal" (one added where it has none): photo.s10 -> photo.pal, the name
// BASIC loads as PHOTO.PAL.
std::string PaletteFilePath(std::string_view image_path);

// The reason a palette file or whole image was not taken, in words.
std::string PaletteDamageText(PaletteFileError error);

// Where a preview looks for an image's palette: the palette file `file`
// (by default the one beside the image) after a whole image's own, or
// before it when the user named the file.
struct PaletteWhere {
  std::string file;
  bool named = false;
  // The power-on palette, whatever is beside the image or in it: for an
  // image whose attribute bits another program set for that palette.
  bool power_on = false;
};

// The word that names the power-on palette where a palette file is asked for.
inline constexpr std::string_view kPowerOnPaletteWord = "default";

// The palette of the image at `image_path`, whose `length` bytes are
// `image`, looked for where `where` says.
PaletteLookup FindImagePalette(std::string_view image_path, const PaletteWhere& where,
                               const uint8_t* image, int64_t length);

}  // namespace orvan
