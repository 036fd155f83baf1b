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
// That buffer, as the encoders and the stages take it.
using ScreenBuffer = std::span<uint8_t, SCREEN_BUFFER_SIZE>;

// A picture fills at most the screen.
inline constexpr int kMaxWidth = kLineBytes;
inline constexpr int kMaxHeight = kScreenLines;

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
