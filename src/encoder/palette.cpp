/*
 * Lists the chroma pairs coarse lattice first, then gives each its 32 colours with their luma; a
 * row reads its pair from JKList, so the list comes first.
 */
#include "encoder/palette.h"

#include <algorithm>

namespace orvan {

JKPair CandidatePair(int c) {
  // The low six bits step K and J by 8, the high six fill in between: c = 1 gives (-32, -24), c =
  // 64 gives (-32, -31).
  const int k_high = c & 7;
  const int j_high = (c >> 3) & 7;
  const int k_low = (c >> 6) & 7;
  const int j_low = (c >> 9) & 7;
  return JKPair{8 * j_high + j_low - 32, 8 * k_high + k_low - 32};
}

void BuildCandidatePalette(Workspace& ws, int y_mask) {
  BuildCandidateList(ws);
  for (int c = 0; c < kCandidateCount; ++c) BuildCandidateRow(ws, c, y_mask);
}

void BuildCandidateList(Workspace& ws) {
  for (int c = 0; c < kCandidateCount; ++c) ws.JKList[c] = CandidatePair(c);
}

void BuildCandidateRow(Workspace& ws, int c, int y_mask) {
  const JKPair jk = ws.JKList[c];
  for (int i = 0; i < kLevelCount; ++i) {
    // With mask 30 an odd i repeats the entry before it: 5 becomes 4.
    const int32_t y = i & y_mask;
    const int32_t r5 = std::clamp(y + jk.j, 0, 31);
    const int32_t g5 = std::clamp(y + jk.k, 0, 31);
    // Blue rounds to nearest with halves upward; the shift floors negatives.
    const int32_t b5 = std::clamp((5 * y - 2 * jk.j - jk.k + 2) >> 2, 0, 31);
    PaletteEntry& e = ws.CandidatePalette[c][i];
    e.r = 8 * r5;
    e.g = 8 * g5;
    e.b = 8 * b5;
    e.luma = ws.LumaTable[kRed][e.r] + ws.LumaTable[kGreen][e.g] + ws.LumaTable[kBlue][e.b];
  }
}

}  // namespace orvan
