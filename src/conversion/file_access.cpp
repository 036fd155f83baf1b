#include "conversion/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace orvan {
namespace {

std::string ErrorText(int error_number) {
  char buffer[256] = {};
  // The GNU variant may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error_number);
}

// Owns an open descriptor; closing on the way out of an error path ignores
// the result, since an error is already on its way.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

  // Closes the file and raises the system's error when closing fails.
  void Close(const std::string& path) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw FileError(path, errno);
  }

 private:
  int fd_;
};

// Reads up to `count` bytes, as many as the file gives before its end.
size_t ReadFully(int fd, uint8_t* data, size_t count, const std::string& path) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, data + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void WriteFully(int fd, const uint8_t* data, size_t count, const std::string& path) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, errno);
    }
    if (n == 0) throw FileError(path, ENOSPC);
    done += static_cast<size_t>(n);
  }
}

}  // namespace

FileError::FileError(std::string path, int error_number)
    : std::runtime_error(ErrorText(error_number)),
      path_(std::move(path)),
      error_number_(error_number) {}

StatusText LoadWholeFile(BufferRegistry& registry, std::string_view path_view, uint32_t extra,
                         uint8_t** block, int32_t* length) {
  const std::string path(path_view);
  // Non-blocking, so that a FIFO or a device never holds the open up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kMsgFileNotFound : kMsgCannotOpen;
  FileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kMsgCannotOpen;
  // Exclusive use while we read: a file locked by another program is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return kMsgCannotOpen;
  // No picture we accept comes near this size; refuse before reading it.
  if (info.st_size > std::numeric_limits<int32_t>::max()) return kMsgCannotConvert;

  const auto size = static_cast<int32_t>(info.st_size);
  *length = size;
  // A request of 0 bytes would be the registry's release-all: an empty file
  // still gets a (one-byte) block, so that it is refused as a picture.
  const uint32_t wanted = static_cast<uint32_t>(size) + extra;
  auto* data = static_cast<uint8_t*>(registry.Request(wanted == 0 ? 1 : wanted));
  if (data == nullptr) return kMsgNoMemory;
  *block = data;

  const size_t got = ReadFully(fd, data, static_cast<size_t>(size), path);
  StatusText status;
  if (got != static_cast<size_t>(size)) {
    status = kMsgReadError;
  } else {
    // A file that grew since its size was taken is not the file we measured.
    uint8_t probe = 0;
    if (ReadFully(fd, &probe, 1, path) != 0) status = kMsgReadError;
  }
  file.Close(path);
  if (extra != 0) std::memset(data + size, 0, extra);
  return status;
}

StatusText WriteWholeFile(const uint8_t* data, int32_t count, std::string_view path_view) {
  const std::string path(path_view);
  struct stat info {};
  // A read-only file stays as it is, even for a user (root) whom the system
  // would let write it: that is what making it read-only asked for.
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
    return kMsgCannotCreate;
  }
  // Not truncated on open: the file is emptied only once we hold it alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return kMsgCannotCreate;
  FileHandle file(fd);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kMsgCannotCreate;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return kMsgCannotCreate;
  if (::ftruncate(fd, 0) != 0) return kMsgCannotCreate;
  WriteFully(fd, data, static_cast<size_t>(count), path);
  file.Close(path);
  return {};
}

}  // namespace orvan
