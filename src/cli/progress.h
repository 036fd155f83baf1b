// A one-line display of a batch's progress on a terminal, redrawn in place.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace orvan {

// "12/2000 files, 35.2 files/s, 0:56 left" after `seconds`; the rate and the
// time left are given once a file is done.
std::string FormatProgress(int done, int total, double seconds);

// `text` (UTF-8) cut to at most `columns` columns, a wide character (CJK, a
// full-width form) taking two; 0 or less: uncut.
std::string FitToColumns(const std::string& text, int columns);

// The width of the terminal on descriptor `fd`, 0 when it cannot be told.
// The first call starts following its changes (SIGWINCH); later calls ask
// the terminal again only after one.
int TerminalColumns(int fd);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // `terminal` is only written when `shown` is true. `columns` gives the
  // terminal's width at each redraw (0: unknown): the line is kept a column
  // short of it, since a line that reaches the last column wraps on some
  // terminals, and each redraw of a wrapped line adds a line.
  ProgressLine(std::ostream& terminal, bool shown, int total, std::function<int()> columns = {});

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
  std::function<int()> columns_;
  Clock::time_point start_;
};

}  // namespace orvan
