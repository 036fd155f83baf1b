// A one-line display of a batch's progress on a terminal, redrawn in place.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace orvan {

// "12/2000 files, 35.2 files/s, 0:56 left" after `seconds`; the rate and the
// time left are given once a file is done.
std::string FormatProgress(int done, int total, double seconds);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `terminal` is only written when `shown` is true.
  ProgressLine(std::ostream& terminal, bool shown, int total);

  // Redraws the line for `done` finished files.
  void Show(int done);
  // Removes the line, so that a result line can take its place; the next
  // Show draws it again below that line.
  void Clear();

 private:
  std::ostream& terminal_;
  bool shown_;
  bool drawn_ = false;
  int total_;
  Clock::time_point start_;
};

}  // namespace orvan
