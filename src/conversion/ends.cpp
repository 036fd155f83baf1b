#include "conversion/ends.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/path_text.h"

namespace orvan {
namespace {

// A stream's failure, in the system's words when it left any.
Status StreamFailure(Outcome outcome, const std::string& name) {
  return Status{outcome, SystemErrorText(errno != 0 ? errno : EIO), name};
}

}  // namespace

Status TakeBytes(BufferRegistry& registry, const SourceLimits& limits, const uint8_t* data,
                 size_t count, SourceBytes* bytes) {
  if (count > static_cast<size_t>(limits.max_length)) return Failed(Outcome::kCannotConvert);
  // A request of 0 bytes would be the registry's release-all: an empty
  // picture still gets a (one-byte) block, so that it is refused as one.
  auto* block =
      static_cast<uint8_t*>(registry.Request(count == 0 ? 1 : static_cast<uint32_t>(count)));
  if (block == nullptr) return Failed(Outcome::kNoMemory);
  if (count != 0) std::memcpy(block, data, count);
  bytes->data = block;
  bytes->length = static_cast<int32_t>(count);
  return {};
}

FileSource::FileSource(std::string_view path_text) : path_(TrimTrailingWhiteSpace(path_text)) {}

Status FileSource::Read(BufferRegistry& registry, const SourceLimits& limits, SourceBytes* bytes) {
  if (limits.bmp_name_required && !HasBmpSuffix(path_)) return Failed(Outcome::kSpecifyBmp);
  return LoadWholeFile(registry, path_, 0, &bytes->data, &bytes->length, limits.max_length,
                       limits.head_ok);
}

Status StreamSource::Read(BufferRegistry& registry, const SourceLimits& limits,
                          SourceBytes* bytes) {
  // In pieces, up to one byte past the limit: a longer picture shows
  // without the rest being read, and a short one takes only its own room.
  constexpr size_t kPiece = 64 << 10;
  const size_t most = static_cast<size_t>(limits.max_length) + 1;
  std::vector<uint8_t> read;
  errno = 0;
  while (read.size() < most && in_) {
    const size_t had = read.size();
    read.resize(std::min(most, had + kPiece));
    in_.read(reinterpret_cast<char*>(read.data() + had),
             static_cast<std::streamsize>(read.size() - had));
    read.resize(had + static_cast<size_t>(in_.gcount()));
  }
  if (read.size() > static_cast<size_t>(limits.max_length)) return Failed(Outcome::kCannotConvert);
  if (in_.bad()) return StreamFailure(Outcome::kReadError, name_);
  return TakeBytes(registry, limits, read.data(), read.size(), bytes);
}

Status MemorySource::Read(BufferRegistry& registry, const SourceLimits& limits,
                          SourceBytes* bytes) {
  return TakeBytes(registry, limits, data_, static_cast<size_t>(length_ < 0 ? 0 : length_), bytes);
}

Status FileSink::Write(const std::string& destination, const uint8_t* data, int32_t count) {
  return WriteWholeFile(data, count, destination);
}

Status StreamSink::Write(const std::string& destination, const uint8_t* data, int32_t count) {
  errno = 0;
  out_.write(reinterpret_cast<const char*>(data), count);
  out_.flush();
  if (!out_) return StreamFailure(Outcome::kCannotCreate, destination);
  return {};
}

Status MemorySink::Write(const std::string& /*destination*/, const uint8_t* data, int32_t count) {
  bytes_.assign(data, data + count);
  return {};
}

}  // namespace orvan
