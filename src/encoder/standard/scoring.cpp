/*
 * Scores a chroma candidate slot by slot: a target luma picks a level from the candidate's row,
 * and that level's colour error is weighted and summed. A carry slot first adds the error left by
 * the slot before, so slots must run in order. The sum is checked against the best after each slot
 * to stop early.
 */
#include "encoder/standard/scoring.h"

#include <algorithm>
#include <cstdlib>

namespace orvan {

int YLevelSearch(const PaletteEntry* row, int32_t t, ScreenMode screen_mode) {
  const int step = YStep(screen_mode);
  const int top = YTop(screen_mode);
  const int32_t m = (row[0].luma + row[top].luma) / 2;
  if (m < t) {
    int prev = top;
    int32_t prev_d = std::abs(row[top].luma - t);
    for (int i = top - step; i >= 0; i -= step) {
      const int32_t d = std::abs(row[i].luma - t);
      if (d > prev_d) return prev;
      prev = i;
      prev_d = d;
    }
    return prev;
  }
  int prev = 0;
  int32_t prev_d = std::abs(row[0].luma - t);
  for (int i = step; i <= top; i += step) {
    const int32_t d = std::abs(row[i].luma - t);
    // An equal distance does not stop the scan: with lumas 0 and 100 and t = 50 both are 50 away,
    // and the upper level wins.
    if (d > prev_d) return prev;
    prev = i;
    prev_d = d;
  }
  return prev;
}

int32_t ScoreCandidate(const Workspace& ws, Block& block, int c, int32_t best,
                       ScreenMode screen_mode) {
  const PaletteEntry* row = ws.CandidatePalette[c];
  int32_t total = 0;
  for (int s = 0; s < 4; ++s) {
    const int p = block.slot_order[s];
    int32_t r = block.target[p][kRed];
    int32_t g = block.target[p][kGreen];
    int32_t b = block.target[p][kBlue];
    int32_t t = block.luma[p];
    if (block.slot_mode[s] == kSlotCarry) {
      r = std::clamp(r + block.carry[kRed], 0, 255);
      g = std::clamp(g + block.carry[kGreen], 0, 255);
      b = std::clamp(b + block.carry[kBlue], 0, 255);
      t = ws.LumaTable[kRed][r] + ws.LumaTable[kGreen][g] + ws.LumaTable[kBlue][b];
    }
    const int level = YLevelSearch(row, t, screen_mode);
    const PaletteEntry& e = row[level];
    // Differences run from -248 to 255, so adding 256 keeps the table index positive.
    int32_t err = ws.SquareTable[kRed][r - e.r + 256] + ws.SquareTable[kGreen][g - e.g + 256] +
                  ws.SquareTable[kBlue][b - e.b + 256];
    // An uncounted slot still records its level and leaves its error in the carry.
    if (block.slot_mode[s] == kSlotUncounted) err = 0;
    block.candidate_levels[p] = level;
    total += err * block.weight[p];
    // Stopping here leaves the levels of later slots and the carry as they were.
    if (total > best) return total;
    block.carry[kRed] = r - e.r;
    block.carry[kGreen] = g - e.g;
    block.carry[kBlue] = b - e.b;
  }
  return total;
}

}  // namespace orvan
