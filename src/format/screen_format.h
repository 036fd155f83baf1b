// The shape of a SCREEN 12 / SCREEN 10 screen image: the numbers every part
// that writes, checks or decodes one goes by.
#pragma once

#include <cstdint>

namespace orvan {

inline constexpr int32_t kScreenLines = 212;   // lines of the screen, the most a picture has
inline constexpr int32_t kLineBytes = 256;     // bytes of a line: one per dot, whatever the picture width
inline constexpr int32_t kHeaderSize = 7;      // the BSAVE header before the lines
inline constexpr int32_t kBsaveTypeByte = 0xFE;  // its first byte
// A header and every line of the screen: where a conversion puts its image.
inline constexpr int SCREEN_BUFFER_SIZE = kHeaderSize + kScreenLines * kLineBytes;  // 54279

// A picture fills at most the screen.
inline constexpr int kMaxWidth = kLineBytes;
inline constexpr int kMaxHeight = kScreenLines;

// The size of a picture in dots.
struct PictureSize {
  int32_t w = 0;
  int32_t h = 0;
};

}  // namespace orvan
