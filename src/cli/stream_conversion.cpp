#include "cli/stream_conversion.h"

#include "cli/input_wait.h"

namespace orvan {

Status StandardInputSource::Read(BufferRegistry& registry, const SourceLimits& limits,
                                 SourceBytes* bytes) {
  if (in_fd_ < 0) return stream_.Read(registry, limits, bytes);
  std::string read;
  const WaitedRead waited = ReadUntilEnd(in_fd_, static_cast<size_t>(limits.max_length), &read);
  stopped_ = waited.stopped;
  if (waited.stopped) return Failed(Outcome::kReadError);
  // A picture longer than any we take is refused on its length, as a file
  // is, without reading the rest.
  if (read.size() > static_cast<size_t>(limits.max_length)) return Failed(Outcome::kCannotConvert);
  if (waited.error != 0) return Status{Outcome::kReadError, SystemErrorText(waited.error), name_};
  return TakeBytes(registry, limits, reinterpret_cast<const uint8_t*>(read.data()), read.size(),
                   bytes);
}

}  // namespace orvan
