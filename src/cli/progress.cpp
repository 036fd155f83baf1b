/*
 * Keeps a single progress line up to date by writing over it. ProgressLine::Show takes its text
 * from FormatProgress, has FitToColumns cut it to the width its callback reports, and marks the
 * line as drawn so that Clear knows there is something to erase. TerminalColumns can supply that
 * width: it caches the value, and a SIGWINCH handler merely raises a flag that makes the next call
 * ask again. ProgressLine takes no lock, so calls on one object must not overlap.
 */
#include "cli/progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>

#ifndef _WIN32
#include <signal.h>
#include <sys/ioctl.h>
#endif

#include "cli/messages.h"

namespace orvan {
namespace {

// Whether a code point takes two columns: the wide and full-width blocks.
bool IsWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

#ifndef _WIN32
// Set by SIGWINCH: the terminal's width is asked again at the next redraw.
std::atomic<bool> width_changed{true};
// A lock inside the atomic could deadlock if the signal interrupted the thread holding it.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
#endif

}  // namespace

std::string FitToColumns(const std::string& text, int columns) {
  if (columns <= 0) return text;
  int used = 0;
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<uint8_t>(text[at]);
    // A stray continuation byte (0x80 to 0xBF) counts as one, so the loop moves on even in
    // malformed text.
    const size_t length = lead < 0x80    ? 1
                          : lead >= 0xF0 ? 4
                          : lead >= 0xE0 ? 3
                          : lead >= 0xC0 ? 2
                                         : 1;
    // The shift leaves the lead byte's payload bits: for E4 B8 AD, 0x7F >> 3 is 0x0F, and 4, 0x38
    // and 0x2D join into U+4E2D, which is wide.
    uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length && at + i < text.size(); ++i) {
      code = (code << 6) | (static_cast<uint8_t>(text[at + i]) & 0x3F);
    }
    const int width = IsWide(code) ? 2 : 1;
    // A wide character is never split: of three in 5 columns, two stay and one column is left
    // unused.
    if (used + width > columns) break;
    used += width;
    at += length;
  }
  return text.substr(0, std::min(at, text.size()));
}

int TerminalColumns(int fd) {
#ifndef _WIN32
  static std::once_flag following;
  std::call_once(following, [] {
    struct sigaction action {};
    action.sa_handler = [](int) { width_changed.store(true); };
    // Lets a read or write interrupted by a resize resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, nullptr);
  });
  static std::atomic<int> columns{0};
  // The flag is cleared before the terminal is asked, so a resize during the query raises it again
  // and the next call sees it. The cached width is shared by all descriptors.
  if (width_changed.exchange(false)) {
    struct winsize size {};
    columns.store(::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0);
  }
  return columns.load();
#else
  (void)fd;
  return 0;
#endif
}

std::string FormatProgress(int done, int total, double seconds) {
  const std::string count = std::to_string(done) + "/" + std::to_string(total);
  // Without this guard the rate could be zero or infinite, and the time left is divided by it.
  if (done <= 0 || seconds <= 0) return TrFormat("%s files", {count});
  const double rate = done / seconds;
  char rate_text[32];
  std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
  // At 35.2 files/s, 1988 files left take 56.5 s, rounded to 56 and shown as 0:56. Minutes are not
  // carried into hours: 3700 s gives 61:40.
  const long left = std::lround((total - done) / rate);
  char left_text[32];
  std::snprintf(left_text, sizeof left_text, "%ld:%02ld", left / 60, left % 60);
  return TrFormat("%s files, %s files/s, %s left", {count, rate_text, left_text});
}

ProgressLine::ProgressLine(std::ostream& terminal, bool shown, int total,
                           std::function<int()> columns)
    : terminal_(terminal),
      shown_(shown),
      total_(total),
      columns_(std::move(columns)),
      start_(Clock::now()) {}

void ProgressLine::Show(int done) {
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  // Back to the start of the line, the text, and the rest of the old text erased.
  const int columns = columns_ ? columns_() : 0;
  std::string text = FormatProgress(done, total_, seconds);
  // A width of 1 needs its own case: FitToColumns takes 0 columns as "uncut".
  if (columns > 0) text = columns > 1 ? FitToColumns(text, columns - 1) : std::string();
  terminal_ << '\r' << text << "\x1b[K";
  terminal_.flush();
  drawn_ = true;
}

void ProgressLine::Clear() {
  // drawn_ is set only by a Show that wrote, so a hidden display sends nothing here either.
  if (!drawn_) return;
  terminal_ << "\r\x1b[K";
  terminal_.flush();
  drawn_ = false;
}

}  // namespace orvan
