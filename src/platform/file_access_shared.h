// What the POSIX and the Windows file layer have in common: the read of a
// source once it is open and measured, the reasons of our own for a refused
// output, the writers' wait, the hidden name of a temporary file, and the
// read and the write each system's layer defines for the shared entry points.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_access.h"
#include "platform/file_access_internal.h"

namespace orvan::file_access_shared {

// An input/output error of the system, raised where it happens deep in a
// read or a write and caught where the file layer forms its status; what()
// is the system's error text.
class FileError : public std::runtime_error {
 public:
  FileError(std::string path, int error_number);
  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }
  // The failure as the status of an operation that ended in `outcome`.
  Status StatusAs(Outcome outcome) const { return Status{outcome, what(), path_}; }

 private:
  std::string path_;
  int error_number_;
};

// Reasons of our own, where the refusal is our decision and not a failed call.
inline constexpr const char* kNotRegular = "not a regular file";
inline constexpr const char* kLockedElsewhere = "locked by another program";
// Something that is no folder (a file, a device, a link to nothing) holds
// the name of a folder to be made.
inline constexpr const char* kFileInTheWay = "a file is in the way";

// How long a writer waits for another one (another orvan writing the same
// image) to finish with the file it replaces; one write takes milliseconds.
inline constexpr int kLockWaitMilliseconds = 2000;
inline constexpr int kLockPollMilliseconds = 10;

// kCannotCreate with a reason of our own.
Status CannotCreate(const char* reason);

// Calls the strategy's stage hook, when one is set.
void ReachStage(const WriteStrategy& strategy, WriteStage stage);

// ".NAME.TAG.tmp": hidden, and derived from the output's name so that a
// left-over file shows what it was for; a very long name gives way to a fixed
// one rather than running past the system's name limit.
std::string TempBaseName(const std::string& base, const std::string& tag);

// The rest of LoadWholeFile for a source that is open, locked and
// `file_size` bytes long: refused on its size (before any memory is taken or
// any byte is read) when longer than `max_length` or than a signed 32-bit
// length holds, else read whole into a new registry block. `read(data,
// count)` reads up to `count` bytes, as many as the file gives before its
// end; `close()` closes the file once it has been read.
template <class Read, class Close>
Status ReadMeasuredFile(BufferRegistry& registry, int64_t file_size, uint32_t extra,
                        uint8_t** block, int32_t* length, int32_t max_length, Read read,
                        Close close, HeadCheck head_ok = nullptr) {
  if (file_size > std::numeric_limits<int32_t>::max() || file_size > max_length) {
    return Failed(Outcome::kCannotConvert);
  }
  const auto size = static_cast<int32_t>(file_size);
  *length = size;
  // A request of 0 bytes would be the registry's release-all: an empty file
  // still gets a (one-byte) block, so that it is refused as a picture.
  const uint32_t wanted = static_cast<uint32_t>(size) + extra;
  auto* data = static_cast<uint8_t*>(registry.Request(wanted == 0 ? 1 : wanted));
  if (data == nullptr) return Failed(Outcome::kNoMemory);
  *block = data;

  Status status;
  // The head first: a file that is no picture is refused on it, and the rest
  // (up to 256 MB) is never read.
  const size_t head = std::min(static_cast<size_t>(size), kHeadCheckLength);
  const size_t got = head_ok != nullptr ? read(data, head) : 0;
  if (head_ok != nullptr && (got != head || !head_ok(data, head))) {
    status = Failed(got != head ? Outcome::kReadError : Outcome::kCannotConvert);
  } else if (read(data + got, static_cast<size_t>(size) - got) != static_cast<size_t>(size) - got) {
    status = Failed(Outcome::kReadError);
  } else {
    // A file that grew since its size was taken is not the file we measured.
    uint8_t probe = 0;
    if (read(&probe, 1) != 0) status = Failed(Outcome::kReadError);
  }
  close();
  if (extra != 0) std::memset(data + size, 0, extra);
  return status;
}

// Makes the folders of `path` from its part that begins at `start` down, one
// at a time with `make_one`, each part ending where a run of `separators`
// begins; the last part is the path as given (its trailing separators too),
// so that a refusal of the folder itself names it as the caller did. The
// first part that cannot be made ends it.
Status MakeEachFolder(const std::string& path, size_t start, std::string_view separators,
                      Status (*make_one)(const std::string& part));

// The refusal of the folder `part`, with `reason`.
Status FolderRefused(std::string reason, const std::string& part);

}  // namespace orvan::file_access_shared

namespace orvan {

// What each system's layer (file_access.cpp, file_access_win.cpp) defines
// of LoadWholeFile and WriteWholeFileWith, beside the helpers of its own:
// the rest of those two, how a status is made of a FileError, is shared.

// LoadWholeFile's open and read: opens `path` for reading, checks
// that it is a regular file no writer holds, and reads it through
// ReadMeasuredFile. A refusal is returned; a failure of the system part-way
// through the read is thrown as a FileError, which LoadWholeFile turns into
// kReadError.
Status LoadOpenedFile(BufferRegistry& registry, const std::string& path, uint32_t extra,
                      uint8_t** block, int32_t* length, int32_t max_length, HeadCheck head_ok);

// WriteWholeFileWith's write: writes `count` bytes to
// `path` through a new file that replaces the old one whole, as `strategy`
// says. A refusal is returned; a failure of the system part-way through the
// write is thrown as a FileError, which WriteWholeFileWith turns into
// kCannotCreate.
Status WriteOutputFile(const uint8_t* data, int32_t count, const std::string& path,
                       const WriteStrategy& strategy);

}  // namespace orvan
