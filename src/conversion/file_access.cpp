#include "conversion/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

namespace orvan {
namespace {

// strerror_r comes in two forms: the GNU one returns the text, which may be a
// static string instead of the buffer; the XSI one (other C libraries)
// returns 0 once it has filled the buffer. Overloading on the result takes
// whichever this library has.
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char* /*buffer*/) { return result; }
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

std::string ErrorText(int error_number) {
  char buffer[256] = {};
  const char* text = ErrorTextOf(strerror_r(error_number, buffer, sizeof buffer), buffer);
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
                         uint8_t** block, int32_t* length, int32_t max_length) {
  const std::string path(path_view);
  // Non-blocking, so that a FIFO or a device never holds the open up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kMsgFileNotFound : kMsgCannotOpen;
  FileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return kMsgCannotOpen;
  // Exclusive use while we read: a file locked by another program is refused.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return kMsgCannotOpen;
  // Longer than the caller can use (or than a signed 32-bit length holds):
  // refused on its size, before any memory is taken or any byte is read.
  if (info.st_size > std::numeric_limits<int32_t>::max() || info.st_size > max_length) {
    return kMsgCannotConvert;
  }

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

namespace file_access_testing {
void (*stage_hook)(WriteStage stage) = nullptr;
bool use_unnamed_temp = true;
}  // namespace file_access_testing

namespace {

void ReachStage(WriteStage stage) {
  if (file_access_testing::stage_hook != nullptr) file_access_testing::stage_hook(stage);
}

struct OutputName {
  std::string folder;
  std::string base;
};

OutputName SplitOutputName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Six letters or digits, different in every call and every process.
std::string RandomTag() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[6] = {};
  // getentropy, unlike getrandom, is in every C library we build with.
  if (::getentropy(bytes, sizeof bytes) != 0) {
    // No entropy to be had (an old kernel, a sandbox): the clock, pid and a
    // counter still make a collision unlikely, and O_EXCL catches the rest.
    static uint32_t counter = 0;
    uint64_t mix = static_cast<uint64_t>(::time(nullptr)) * 2654435761u ^
                   static_cast<uint64_t>(::getpid()) << 20 ^ ++counter;
    for (uint8_t& b : bytes) {
      b = static_cast<uint8_t>(mix);
      mix = mix * 6364136223846793005u + 1442695040888963407u;
    }
  }
  std::string tag;
  for (uint8_t b : bytes) tag += kLetters[b % (sizeof kLetters - 1)];
  return tag;
}

// Hidden, and derived from the output's name so that a left-over file shows
// what it was for; a very long name gives way to a fixed one rather than
// running past the system's name limit.
std::string TempName(const OutputName& out) {
  const std::string stem = out.base.size() <= 200 ? out.base : std::string("orvan");
  return out.folder + "/." + stem + "." + RandomTag() + ".tmp";
}

// The new file while it is being written: closed, and removed if it already
// has a name, unless it has been renamed over the output.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { Discard(); }

  void Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!name.empty()) ::unlink(name.c_str());
    name.clear();
  }

  int fd = -1;
  std::string name;  // empty while the file is unnamed
};

// An unnamed file in the folder: a process killed while writing it leaves
// nothing behind. False where the file system cannot make one.
bool CreateUnnamed(const OutputName& out, TempFile& temp) {
  temp.fd = ::open(out.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  return temp.fd >= 0;
}

// Gives the unnamed file its temporary name, right before the rename.
bool NameUnnamed(const OutputName& out, TempFile& temp) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(temp.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TempName(out);
    // The direct form needs a privilege; the form through /proc does not.
    if (::linkat(temp.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CreateNamed(const OutputName& out, TempFile& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TempName(out);
    // The mode asked for here is what the umask then reduces.
    temp.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (temp.fd >= 0) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// What is at the output name now: nothing (or a link, which is replaced like
// nothing), or a writable regular file whose mode and owner the new file
// takes over. False when the name must not be replaced.
struct Existing {
  bool keep = false;
  struct stat info {};
};

bool CheckExisting(const std::string& path, Existing* existing) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (S_ISLNK(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) return false;
  // A read-only file stays as it is, even for a user (root) whom the system
  // would let write it: that is what making it read-only asked for. A rename
  // would not ask, so the question is put here.
  if ((info.st_mode & S_IWUSR) == 0) return false;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  existing->keep = true;
  existing->info = info;
  return true;
}

void SyncFile(int fd, const std::string& path) {
  // Some special file systems cannot flush at all (EINVAL): nothing to wait for.
  if (::fsync(fd) != 0 && errno != EINVAL) throw FileError(path, errno);
}

// After the rename the new file is in place whatever happens next; flushing
// the folder makes the new name itself survive a power cut. Its failure
// leaves nothing to undo, so it is not reported.
void SyncFolder(const OutputName& out) {
  const int fd = ::open(out.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// One attempt at the replacement. *retry_named is set when the unnamed file
// could not be given a name, so that the caller starts over with a named one.
StatusText ReplaceFile(const uint8_t* data, int32_t count, const std::string& path,
                       const OutputName& out, const Existing& existing, bool unnamed,
                       bool* retry_named) {
  TempFile temp;
  if (unnamed ? !CreateUnnamed(out, temp) : !CreateNamed(out, temp)) {
    if (unnamed) *retry_named = true;
    return kMsgCannotCreate;
  }
  ReachStage(WriteStage::kTempCreated);
  if (existing.keep) {
    // The owner can only be kept by a privileged user; the bits always.
    if (::fchown(temp.fd, existing.info.st_uid, existing.info.st_gid) != 0) {
      // Not ours to give away: the file becomes the writer's, as a new one would.
    }
    if (::fchmod(temp.fd, existing.info.st_mode & 07777) != 0) return kMsgCannotCreate;
  }
  WriteFully(temp.fd, data, static_cast<size_t>(count), path);
  SyncFile(temp.fd, path);
  ReachStage(WriteStage::kDataWritten);
  if (unnamed && !NameUnnamed(out, temp)) {
    *retry_named = true;
    return kMsgCannotCreate;
  }
  ReachStage(WriteStage::kTempNamed);
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) throw FileError(path, errno);
  if (::rename(temp.name.c_str(), path.c_str()) != 0) return kMsgCannotCreate;
  temp.name.clear();
  SyncFolder(out);
  return {};
}

}  // namespace

StatusText WriteWholeFile(const uint8_t* data, int32_t count, std::string_view path_view) {
  const std::string path(path_view);
  const OutputName out = SplitOutputName(path);
  if (out.base.empty() || count < 0) return kMsgCannotCreate;
  Existing existing;
  if (!CheckExisting(path, &existing)) return kMsgCannotCreate;
  // The file being replaced is ours alone until the new one takes its name:
  // one that another program holds locked is left to it. A link is not
  // followed, since it is the link that is replaced.
  FileHandle old_file(existing.keep ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW |
                                                               O_NOCTTY | O_CLOEXEC)
                                    : -1);
  if (old_file.get() >= 0 && ::flock(old_file.get(), LOCK_EX | LOCK_NB) != 0) {
    return kMsgCannotCreate;
  }
  bool retry_named = false;
  if (file_access_testing::use_unnamed_temp) {
    StatusText status = ReplaceFile(data, count, path, out, existing, true, &retry_named);
    if (!retry_named) return status;
  }
  retry_named = false;
  return ReplaceFile(data, count, path, out, existing, false, &retry_named);
}

}  // namespace orvan
