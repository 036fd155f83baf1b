// The weighted error of one chroma candidate over one block of four pixels.
#pragma once

#include <cstdint>

#include "core/workspace.h"
#include "format/screen_format.h"

namespace orvan {

inline constexpr int32_t kNoBest = 2147483647;

enum SlotMode : int32_t { kSlotPlain = 0, kSlotCarry = 1, kSlotUncounted = 2 };

// The four pixels that share one chroma pair, and the state of their search.
struct Block {
  int32_t target[4][3] = {};  // red, green, blue of pixels 0..3 (0..248)
  int32_t luma[4] = {};
  int32_t weight[4] = {};
  int32_t slot_order[4] = {0, 1, 2, 3};
  int32_t slot_mode[4] = {0, 0, 0, 0};
  // Written by ScoreCandidate.
  int32_t candidate_levels[4] = {};  // by pixel, not by slot
  int32_t carry[3] = {};             // red, green, blue error of the last scored slot
};

// The level index of the row whose luma is nearest to t. The scan starts from
// the end of the row nearer to t and stops at the first level farther than its
// predecessor; SCREEN 10 visits only the even levels.
int YLevelSearch(const PaletteEntry* row, int32_t t, ScreenMode screen_mode);

// The block's weighted error under candidate c, or the running total at the
// first slot after which it exceeded `best`.
int32_t ScoreCandidate(const Workspace& ws, Block& block, int c, int32_t best,
                       ScreenMode screen_mode);

}  // namespace orvan
