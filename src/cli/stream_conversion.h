// The command line's standard input as a picture's source ("-"): read
// through its descriptor where there is one, so that a stop signal ends the
// wait for the picture.
#pragma once

#include <istream>
#include <string>

#include "conversion/ends.h"

namespace orvan {

class StandardInputSource final : public PictureSource {
 public:
  // `in_fd` is the descriptor of `in`, or negative where there is none.
  StandardInputSource(std::istream& in, int in_fd) : stream_(in), in_fd_(in_fd) {}
  const std::string& Name() const override { return name_; }
  Status Read(BufferRegistry& registry, const SourceLimits& limits, SourceBytes* bytes) override;
  // A stop signal ended the wait; the status then says nothing more.
  bool stopped() const { return stopped_; }

 private:
  StreamSource stream_;
  int in_fd_;
  std::string name_ = "-";
  bool stopped_ = false;
};

}  // namespace orvan
