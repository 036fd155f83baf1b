/*
 * Formats a batch's count, rate and time left, and redraws that text in place with terminal
 * escapes; drawn_ records whether there is a line to erase.
 */
#include "cli/progress.h"

#include <cmath>
#include <cstdio>

#include "cli/messages.h"

namespace orvan {

std::string FormatProgress(int done, int total, double seconds) {
  const std::string count = std::to_string(done) + "/" + std::to_string(total);
  // Keeps both divisions below from having a zero divisor.
  if (done <= 0 || seconds <= 0) return TrFormat("%s files", {count});
  const double rate = done / seconds;
  char rate_text[32];
  std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
  // With 12 of 2000 done at 35.2 files/s, 1988 / 35.2 rounds to 56 s.
  const long left = std::lround((total - done) / rate);
  char left_text[32];
  // Minutes are not carried into hours: 3700 s reads 61:40.
  std::snprintf(left_text, sizeof left_text, "%ld:%02ld", left / 60, left % 60);
  return TrFormat("%s files, %s files/s, %s left", {count, rate_text, left_text});
}

ProgressLine::ProgressLine(std::ostream& terminal, bool shown, int total)
    : terminal_(terminal), shown_(shown), total_(total), start_(Clock::now()) {}

void ProgressLine::Show(int done) {
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  // Back to the start of the line, the text, and the rest of the old text erased.
  terminal_ << '\r' << FormatProgress(done, total_, seconds) << "\x1b[K";
  terminal_.flush();
  drawn_ = true;
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  terminal_ << "\r\x1b[K";
  terminal_.flush();
  drawn_ = false;
}

}  // namespace orvan
