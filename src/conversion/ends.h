// The two ends of a conversion: where the picture's bytes come from and
// where the image's go. The job reads one source and writes one sink; each
// comes as a file through the file layer, a stream, or memory, and a front
// end or a test may bring its own.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/status.h"
#include "platform/buffer_registry.h"
#include "platform/file_access.h"

namespace orvan {

// What the job will take from a source.
struct SourceLimits {
  // A picture longer than this is refused (kCannotConvert) without the rest
  // being read, and the length is left unset.
  int32_t max_length = 0;
  // When set, the first bytes of a file are shown to it before the rest is
  // read; a refusal is kCannotConvert with the length set.
  HeadCheck head_ok = nullptr;
  // The exact path takes a named picture only under a BMP's name.
  bool bmp_name_required = false;
};

// The picture's bytes, read whole into a block of the registry (which the
// job releases): the stages rewrite them in place.
struct SourceBytes {
  uint8_t* data = nullptr;
  int32_t length = -1;
};

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The name the picture goes by: its path, "-" for standard input.
  virtual const std::string& Name() const = 0;
  virtual Status Read(BufferRegistry& registry, const SourceLimits& limits, SourceBytes* bytes) = 0;
};

// A file through the file layer; its name is the path text less its
// trailing white space.
class FileSource final : public PictureSource {
 public:
  explicit FileSource(std::string_view path_text);
  const std::string& Name() const override { return path_; }
  Status Read(BufferRegistry& registry, const SourceLimits& limits, SourceBytes* bytes) override;

 private:
  std::string path_;
};

// All of a stream, standard input by default; a failing read is the
// system's failure about the name.
class StreamSource final : public PictureSource {
 public:
  explicit StreamSource(std::istream& in, std::string name = "-")
      : in_(in), name_(std::move(name)) {}
  const std::string& Name() const override { return name_; }
  Status Read(BufferRegistry& registry, const SourceLimits& limits, SourceBytes* bytes) override;

 private:
  std::istream& in_;
  std::string name_;
};

// Bytes in memory, copied for the stages; `name` may be empty.
class MemorySource final : public PictureSource {
 public:
  MemorySource(const uint8_t* data, int32_t length, std::string name = {})
      : data_(data), length_(length), name_(std::move(name)) {}
  const std::string& Name() const override { return name_; }
  Status Read(BufferRegistry& registry, const SourceLimits& limits, SourceBytes* bytes) override;

 private:
  const uint8_t* data_;
  int32_t length_;
  std::string name_;
};

// Copies `count` bytes into a new registry block, or refuses them as
// `limits` say: the end of every source that has its bytes in hand.
Status TakeBytes(BufferRegistry& registry, const SourceLimits& limits, const uint8_t* data,
                 size_t count, SourceBytes* bytes);

class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // The name the report gives the image, from the one the naming rule gives
  // for the picture (`planned`).
  virtual std::string Destination(const std::string& planned) const = 0;
  // Takes the whole image file at once.
  virtual Status Write(const std::string& destination, const uint8_t* data, int32_t count) = 0;
  // Whether it takes another file beside the image (a palette file), under
  // another name.
  virtual bool TakesFilesBeside() const { return false; }
};

// A file under the planned name, written through a temporary file renamed
// once whole (WriteWholeFile).
class FileSink final : public ImageSink {
 public:
  std::string Destination(const std::string& planned) const override { return planned; }
  Status Write(const std::string& destination, const uint8_t* data, int32_t count) override;
  bool TakesFilesBeside() const override { return true; }
};

// A stream, named "-": standard output by default.
class StreamSink final : public ImageSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  std::string Destination(const std::string& /*planned*/) const override { return "-"; }
  Status Write(const std::string& destination, const uint8_t* data, int32_t count) override;

 private:
  std::ostream& out_;
};

// The image file's bytes kept in memory.
class MemorySink final : public ImageSink {
 public:
  std::string Destination(const std::string& /*planned*/) const override { return {}; }
  Status Write(const std::string& destination, const uint8_t* data, int32_t count) override;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace orvan
