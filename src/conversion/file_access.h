// Whole-file reading and writing over POSIX, with the outcome as a status
// text (empty on success). Errors of the system while a file is being read,
// written or closed are raised as FileError and are not caught here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "conversion/buffer_registry.h"
#include "conversion/status_text.h"

namespace orvan {

// An input/output error of the system; what() is the system's error text.
class FileError : public std::runtime_error {
 public:
  FileError(std::string path, int error_number);
  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// Reads the whole file at `path` into a new registry block of length + extra
// bytes (the extra bytes are 0). Sets *block and *length on success and after
// a short read; after a memory failure only *length.
StatusText LoadWholeFile(BufferRegistry& registry, std::string_view path, uint32_t extra,
                         uint8_t** block, int32_t* length);

// Creates (or empties) the file at `path` and writes `count` bytes into it.
StatusText WriteWholeFile(const uint8_t* data, int32_t count, std::string_view path);

}  // namespace orvan
