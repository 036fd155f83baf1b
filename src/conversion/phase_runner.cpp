#include "conversion/phase_runner.h"

#include <cstddef>

namespace orvan {

void RunSchedule(int threads, std::span<const Phase> schedule) {
  // The lines in one array of task numbers: line n owns first[n] ..
  // first[n + 1] - 1, and each phase ends where a line that waits begins.
  std::vector<int32_t> first(schedule.size() + 1, 0);
  std::vector<int32_t> ends;
  for (size_t n = 0; n < schedule.size(); ++n) {
    if (n > 0 && schedule[n].start == Phase::Start::kAfterPrevious) ends.push_back(first[n]);
    first[n + 1] = first[n] + schedule[n].tasks;
  }
  ends.push_back(first.back());
  if (ends.back() == 0) return;
  std::vector<int32_t> phase_begin(ends.size(), 0);
  for (size_t p = 1; p < ends.size(); ++p) phase_begin[p] = ends[p - 1];
  RunPhases(threads, ends.data(), static_cast<int>(ends.size()), [&](int phase, int32_t i) {
    const int32_t task = phase_begin[static_cast<size_t>(phase)] + i;
    size_t n = 0;
    while (task >= first[n + 1]) ++n;
    schedule[n].body(task - first[n]);
  });
}

}  // namespace orvan
