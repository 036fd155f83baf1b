// Preview pictures: enlarging, PNG files, the source picture's own colours and
// the PSNR of a preview against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/status.h"
#include "preview/screen_decoder.h"

namespace orvan {

inline constexpr int kMaxPreviewScale = 4;

// Every dot repeated into a factor x factor square (factor 1..4).
RgbPicture ScalePicture(const RgbPicture& picture, int factor);

// The picture as an 8-bit RGB PNG in memory; on failure the result is about
// `about`.
PreviewResult EncodePng(const RgbPicture& picture, std::string_view about,
                        std::vector<uint8_t>* png);

// Writes the picture as an 8-bit RGB PNG file; on failure the result is
// about `path`.
PreviewResult WritePng(const RgbPicture& picture, std::string_view path);

// The colours of an accepted source BMP as stored, top line first. False for
// a file that the converter would refuse.
bool SourcePicture(const uint8_t* bmp, int32_t length, RgbPicture* picture);

// Peak signal-to-noise ratio in dB of the preview against the source, over
// the source's w x h dots and its three channels (the preview may be wider).
// Infinite when they are equal.
double PeakSignalToNoise(const RgbPicture& source, const RgbPicture& preview);

// "NAME-0.s12" -> "NAME-1.s12" (and .s10 likewise, in any case): where
// page 1 of an interlaced frame lies beside its page 0. Empty for a name of
// no page 0.
std::string SecondPagePath(std::string_view first_page_path);

// "NAME-0.s12" -> "NAME.s12": the name of the frame whose page 0 that is,
// under which its one palette file lies (NAME.pal). Empty for a name of no
// page 0.
std::string FrameImagePath(std::string_view first_page_path);

// As LoadScreenPreview; for page 0 of an interlaced pair with its page 1
// beside it, the frame of both, whose palette dots show the frame's palette
// file (or each page's own palette, when the pages are whole images). A
// `named_palette` file is the palette of every page in their place.
PreviewResult LoadShownPicture(std::string_view path, ScreenMode screen_mode, RgbPicture* picture,
                               std::string_view named_palette = {});

// "FILE.s12" -> "FILE.s12.png".
std::string PreviewPngName(std::string_view screen_path);

// Decodes a screen image file and writes its preview, enlarged by `scale`.
// On failure the result is about the screen image, or the PNG that could not
// be written.
PreviewResult WriteScreenPreview(std::string_view screen_path, ScreenMode screen_mode, int scale,
                                 std::string_view png_path, std::string_view named_palette = {});

}  // namespace orvan
