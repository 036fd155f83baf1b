// The screen image file: BSAVE header, output name and length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/screen_format.h"
#include "platform/file_access.h"

namespace orvan {

// 0xFE, start 0, end 256 x h - 1, execution 0 (little-endian).
void FillBsaveHeader(uint8_t* screen, int32_t h);

// The source path less its last 3 bytes, plus "s12" or "s10".
std::string MakeScreenImageName(std::string_view source_path, ScreenMode screen_mode);

// The image's path for a source of any kind: a BMP name as MakeScreenImageName
// gives it, any other name with its extension replaced (".s12" added when the
// name has none); in `output_dir` instead of beside the source when that is
// not empty. The source's folder part ends where `rules` say.
std::string ScreenImagePath(std::string_view source_path, ScreenMode screen_mode,
                            std::string_view output_dir,
                            const PathRules& rules = SystemPathRules());

// The path of page 0 or 1 of an interlaced frame whose image would be
// `image_path` (as ScreenImagePath gives it): "-0" or "-1" before its
// extension.
std::string PageImagePath(std::string_view image_path, int page);

// The lines of page 0 (the frame's even lines) or page 1 (its odd ones) of
// the frame of h lines in `frame` (a buffer as ConvertPicture fills it),
// copied after the header room of `page_screen` (SCREEN_BUFFER_SIZE bytes),
// its header filled for them. Returns the page's lines.
int32_t SplitFramePage(const uint8_t* frame, int32_t h, int page, uint8_t* page_screen);

// Length of the file for a picture of h lines.
int32_t ScreenImageLength(int32_t h, int bsave_header);

}  // namespace orvan
