/*
 * Finds the palette for a preview and, when there is one that cannot be used, says why in one
 * line. FindImagePalette settles on a single source, the image's own bytes or the file in
 * `where.file`, and an error in that source ends the search. Its result starts as kNone, and
 * `found` changes only after a palette has been read without error. PaletteFilePath works on the
 * path text alone and does not touch the disk.
 */
#include "preview/screen_palette_lookup.h"

#include "format/status.h"
#include "platform/buffer_registry.h"
#include "platform/file_access.h"

namespace orvan {
namespace {

// The name as shown in the one line: the path as given.
std::string About(std::string_view path) { return std::string(path) + kReasonSeparator; }

}  // namespace

std::string PaletteFilePath(std::string_view image_path) {
  const size_t base = NameStart(image_path, SystemPathRules());
  // The search covers the whole path, so the dot may belong to a directory: "a.b/photo" has its
  // dot at 1, before the name at 4, and becomes "a.b/photo.pal".
  const size_t dot = image_path.rfind('.');
  // A dot that starts the name begins no extension.
  const bool has_extension = dot != std::string_view::npos && dot > base;
  std::string path(image_path.substr(0, has_extension ? dot : image_path.size()));
  path += ".pal";
  return path;
}

std::string PaletteDamageText(PaletteFileError error) {
  switch (error) {
    case PaletteFileError::kNone:
      return {};
    case PaletteFileError::kLength:
      return "not a palette file: a palette file is " + std::to_string(kPaletteFileLength) +
             " bytes";
    case PaletteFileError::kHeader:
      return "not a palette file: no BSAVE header for FA80H-FA9FH";
    case PaletteFileError::kBits:
      return "damaged palette: an entry has bits that no palette level has";
  }
  // Reached only by a value that is none of the enumerators; without a default case, compilers can
  // warn when a new one is left out.
  return {};
}

PaletteLookup FindImagePalette(std::string_view image_path, const PaletteWhere& where,
                               const uint8_t* image, int64_t length) {
  PaletteLookup lookup;
  const std::string_view palette_path = where.file;
  // A file the user named skips this branch, even for an image of whole length.
  if (IsWholeImageLength(length) && !where.named) {
    const PaletteFileError error = ReadWholeImagePalette(image, length, &lookup.palette);
    if (error == PaletteFileError::kNone) {
      lookup.found = PaletteFound::kInImage;
    } else {
      // Only the kBits wording fits both sources; the other texts speak of a palette file and its
      // address range.
      lookup.problem = About(image_path) + (error == PaletteFileError::kBits
                                                ? PaletteDamageText(error)
                                                : "not a whole image: no BSAVE header for "
                                                  "0000H-FA9FH");
    }
    return lookup;
  }
  BufferRegistry registry;
  uint8_t* bytes = nullptr;
  int32_t read = 0;
  // One byte more than a palette file: a longer file is no palette file.
  const Status loaded =
      LoadWholeFile(registry, palette_path, 0, &bytes, &read, kPaletteFileLength + 1);
  if (!loaded.ok()) {
    // A missing file is no problem to report: `problem` stays empty and `found` stays kNone.
    if (loaded.outcome == Outcome::kCannotConvert) {
      lookup.problem = About(palette_path) + PaletteDamageText(PaletteFileError::kLength);
    } else if (loaded.outcome != Outcome::kFileNotFound) {
      lookup.problem = About(palette_path) + MessageOf(loaded);
    }
    return lookup;
  }
  const PaletteFileError error = ReadPaletteFile(bytes, read, &lookup.palette);
  if (error != PaletteFileError::kNone) {
    lookup.problem = About(palette_path) + PaletteDamageText(error);
    return lookup;
  }
  lookup.found = PaletteFound::kBeside;
  return lookup;
}

}  // namespace orvan
