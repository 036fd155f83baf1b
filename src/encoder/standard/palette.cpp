/*
 * Maps each candidate index to a chroma pair and decodes each pair into a row of colours with
 * lumas; rows read JKList and LumaTable, so both must be filled first.
 */
#include "encoder/standard/palette.h"

#include "format/yjk_colour.h"

namespace orvan {

JKPair CandidatePair(int c) {
  // The low six bits pick a point on a lattice of step 8, the high six the offset from it: c = 75
  // gives J = 8 - 32 = -24 and K = 24 + 1 - 32 = -7.
  const int k_high = c & 7;
  const int j_high = (c >> 3) & 7;
  const int k_low = (c >> 6) & 7;
  const int j_low = (c >> 9) & 7;
  return JKPair{8 * j_high + j_low - 32, 8 * k_high + k_low - 32};
}

void BuildCandidatePalette(Workspace& ws, const ConversionOptions& options) {
  BuildCandidateList(ws);
  for (int c = 0; c < kCandidateCount; ++c) BuildCandidateRow(ws, c, options);
}

void BuildCandidateList(Workspace& ws) {
  for (int c = 0; c < kCandidateCount; ++c) ws.JKList[c] = CandidatePair(c);
}

void BuildCandidateRow(Workspace& ws, int c, const ConversionOptions& options) {
  const JKPair jk = ws.JKList[c];
  const int y_mask = YMask(options.screen);
  for (int i = 0; i < kLevelCount; ++i) {
    const Rgb5 colour = DecodeYjk(i & y_mask, jk.j, jk.k);
    PaletteEntry& e = ws.CandidatePalette[c][i];
    e.r = 8 * colour.r;
    e.g = 8 * colour.g;
    e.b = 8 * colour.b;
    e.luma = ws.LumaTable[kRed][e.r] + ws.LumaTable[kGreen][e.g] + ws.LumaTable[kBlue][e.b];
  }
}

}  // namespace orvan
