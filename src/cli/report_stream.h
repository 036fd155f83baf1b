// The command's standard output and error as streams that a stop signal
// can always end: a write waits for its descriptor in slices, as the reads
// of input_wait.h do, and once SIGINT or SIGTERM has come it waits one slice
// more at most. A report to a pipe that nobody reads (a full pipe) kept the
// process blocked in write() for good, whatever the signal asked.
#pragma once

#include <streambuf>

namespace orvan {

class ReportBuffer final : public std::streambuf {
 public:
  explicit ReportBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ReportBuffer(const ReportBuffer&) = delete;
  ReportBuffer& operator=(const ReportBuffer&) = delete;
  ~ReportBuffer() override { sync(); }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes what is buffered; false (with errno set) when the descriptor
  // refused it or a stop signal gave up on it.
  bool Drain();

  int fd_;
  bool failed_ = false;  // once a write failed, nothing more is written
  char buffer_[4096];
};

}  // namespace orvan
