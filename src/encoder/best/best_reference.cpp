/*
 * Scores each candidate in turn with ScoreBestCandidate and replaces the kept one only on a
 * strictly smaller total, so ties stay with the earlier position.
 */
#include "encoder/best/best_reference.h"

namespace orvan {

int SearchBlockBestPlain(const BestTables& tables, const BestBlock& block,
                         const BestSettings& settings) {
  int kept = 0;
  int32_t best = 0;
  BestScore score;
  for (int c = 0; c < kCandidateCount; ++c) {
    ScoreBestCandidate(tables, block, c, settings, score);
    if (c == 0 || score.total < best) {
      best = score.total;
      kept = c;
    }
  }
  return kept;
}

}  // namespace orvan
