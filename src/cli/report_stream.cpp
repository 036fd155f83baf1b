#include "cli/report_stream.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "cli/input_wait.h"

namespace orvan {
namespace {

constexpr int kSliceMilliseconds = 100;

// Waits until `fd` takes more, in slices. Once a stop signal has come, one
// more slice without room ends the write.
bool WaitToWrite(int fd) {
  bool stopped = false;
  for (;;) {
    pollfd polled{fd, POLLOUT, 0};
    const int ready = ::poll(&polled, 1, kSliceMilliseconds);
    if (ready > 0) return true;  // write() itself tells an error or a hang-up
    if (ready < 0 && errno != EINTR) return false;
    if (StopSignal().load() != 0) {
      if (stopped) {
        errno = EINTR;
        return false;
      }
      stopped = true;
    }
  }
}

// At most PIPE_BUF bytes at a time, which a pipe with room takes without
// waiting: poll() says there is room, not how much.
bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    if (!WaitToWrite(fd)) return false;
    const ssize_t put = ::write(fd, data, std::min<size_t>(count, PIPE_BUF));
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

bool ReportBuffer::Drain() {
  const auto count = static_cast<size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  if (failed_) return false;
  failed_ = !WriteAll(fd_, buffer_, count);
  return !failed_;
}

ReportBuffer::int_type ReportBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int ReportBuffer::sync() { return Drain() ? 0 : -1; }

}  // namespace orvan
