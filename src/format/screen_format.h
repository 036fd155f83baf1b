// The shape of a SCREEN 12 / SCREEN 10 screen image: the numbers every part
// that writes, checks or decodes one goes by.
#pragma once

#include <cstdint>
#include <span>

namespace orvan {

inline constexpr int32_t kScreenLines = 212;  // lines of the screen, the most a picture has
inline constexpr int32_t kLineBytes =
    256;  // bytes of a line: one per dot, whatever the picture width
inline constexpr int32_t kHeaderSize = 7;        // the BSAVE header before the lines
inline constexpr int32_t kBsaveTypeByte = 0xFE;  // its first byte
// A header and every line of the screen: where a conversion puts its image.
inline constexpr int SCREEN_BUFFER_SIZE = kHeaderSize + kScreenLines * kLineBytes;  // 54279
// The buffer the encoders and the stages take: SCREEN_BUFFER_SIZE bytes, or
// kFrameBufferSize for a frame (ScreenBufferSize below), its size stated by
// whoever makes it.
using ScreenBuffer = std::span<uint8_t>;

// A picture fills at most the screen.
inline constexpr int kMaxWidth = kLineBytes;
inline constexpr int kMaxHeight = kScreenLines;

// Interlaced, the screen shows two pages on alternate fields, one a line of
// the frame's lines each: the frame's even lines (from 0) are those of the
// first page, its odd lines those of the second.
inline constexpr int32_t kMaxFrameLines = 2 * kScreenLines;
// Where a conversion of a frame puts its image: a header and every line.
inline constexpr int kFrameBufferSize = kHeaderSize + kMaxFrameLines * kLineBytes;

// The buffer an image of h lines is encoded into: a screen's, or a frame's
// when it is taller.
constexpr int ScreenBufferSize(int32_t h) {
  return h > kScreenLines ? kFrameBufferSize : SCREEN_BUFFER_SIZE;
}
// The lines of a frame of h lines that go into page 0 or 1.
constexpr int32_t PageLines(int32_t h, int page) { return (h + 1 - page) / 2; }

// The two YJK screens. SCREEN 10 gives up the lowest bit of each dot's luma
// to mark the dot as a palette colour, so its lumas are the even ones only.
enum class ScreenMode { kScreen12, kScreen10 };
// Both, in the order of ModeIndex.
inline constexpr ScreenMode kScreenModes[] = {ScreenMode::kScreen12, ScreenMode::kScreen10};

// The luma bits a dot keeps: 31 on SCREEN 12, 30 on SCREEN 10.
constexpr int YMask(ScreenMode screen) { return screen == ScreenMode::kScreen10 ? 30 : 31; }
// The step between the lumas a dot can show (1 or 2) and the highest of them.
constexpr int YStep(ScreenMode screen) { return screen == ScreenMode::kScreen10 ? 2 : 1; }
constexpr int YTop(ScreenMode screen) { return YMask(screen); }
// 0 for SCREEN 12, 1 for SCREEN 10: where tables are held one per mode, and
// in the integer arithmetic of the loops that go by the mode.
constexpr int ModeIndex(ScreenMode screen) { return screen == ScreenMode::kScreen10 ? 1 : 0; }
// The number BASIC's SCREEN statement takes: 12 or 10.
constexpr int ScreenNumber(ScreenMode screen) { return screen == ScreenMode::kScreen10 ? 10 : 12; }

// The size of a picture in dots.
struct PictureSize {
  int32_t w = 0;
  int32_t h = 0;
};

}  // namespace orvan
