#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/file_access_internal.h"
#include "platform/file_access_shared.h"

namespace orvan {

using file_access_shared::FileError;

namespace {

// strerror_r comes in two forms: the GNU one returns the text, which may be a
// static string instead of the buffer; the XSI one (other C libraries)
// returns 0 once it has filled the buffer. Overloading on the result takes
// whichever this library has.
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char* /*buffer*/) {
  return result;
}
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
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
  // Gives up ownership: the descriptor stays open for whoever took it.
  void Release() { fd_ = -1; }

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

Status CannotOpen(const char* reason) { return Failed(Outcome::kCannotOpen, reason); }

Status CannotOpen(int error_number) { return WithSystemReason(Outcome::kCannotOpen, error_number); }

}  // namespace

Status LoadOpenedFile(BufferRegistry& registry, const std::string& path, uint32_t extra,
                      uint8_t** block, int32_t* length, int32_t max_length, HeadCheck head_ok) {
  // Non-blocking, so that a FIFO or a device never holds the open up.
  // A file that cannot be opened says why, in the system's words (a
  // permission, a loop of links, no descriptor left) or ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Failed(Outcome::kFileNotFound) : CannotOpen(errno);
  FileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return CannotOpen(errno);
  if (S_ISDIR(info.st_mode)) return CannotOpen(EISDIR);
  if (!S_ISREG(info.st_mode)) return CannotOpen(file_access_shared::kNotRegular);
  // Readers share the file: the same picture read twice at once (a link
  // to it in the same batch, two batches) is no conflict. A writer that
  // holds it exclusively still keeps us out.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? CannotOpen(file_access_shared::kLockedElsewhere)
                                : CannotOpen(errno);
  }
  return file_access_shared::ReadMeasuredFile(
      registry, info.st_size, extra, block, length, max_length,
      [&](uint8_t* data, size_t count) { return ReadFully(fd, data, count, path); },
      [&]() { file.Close(path); }, head_ok);
}

std::string SystemErrorText(int error_number) {
  char buffer[256] = {};
  const char* text = ErrorTextOf(strerror_r(error_number, buffer, sizeof buffer), buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(error_number);
}

namespace {

using file_access_shared::CannotCreate;
using file_access_shared::kFileInTheWay;
using file_access_shared::kLockedElsewhere;
using file_access_shared::kLockPollMilliseconds;
using file_access_shared::kLockWaitMilliseconds;
using file_access_shared::kNotRegular;
using file_access_shared::ReachStage;

Status CannotCreate(int error_number) {
  return WithSystemReason(Outcome::kCannotCreate, error_number);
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

// Every name below is taken relative to the folder's descriptor, so the
// temporary name (longer than the output's) never runs past the system's
// limit on a whole path: any output path that can be named can be written.
// A folder we may write into but not list still serves, through a path-only
// descriptor (which cannot be flushed).
int OpenFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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
    // Batch threads name their temporary files at the same time.
    static std::atomic<uint32_t> counter{0};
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

std::string TempName(const OutputName& out) {
  return file_access_shared::TempBaseName(out.base, RandomTag());
}

// The new file while it is being written: closed, and removed if it already
// has a name, unless it has been renamed over the output.
class TempFile {
 public:
  explicit TempFile(int folder) : folder_(folder) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() { Discard(); }

  void Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!name.empty()) ::unlinkat(folder_, name.c_str(), 0);
    name.clear();
  }

  int fd = -1;
  std::string name;  // in the folder; empty while the file is unnamed

 private:
  int folder_;
};

// An unnamed file in the folder: a process killed while writing it leaves
// nothing behind. False where the file system cannot make one.
bool CreateUnnamed(int folder, TempFile& temp) {
  temp.fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  return temp.fd >= 0;
}

// Gives the unnamed file its temporary name, right before the rename.
bool NameUnnamed(int folder, const OutputName& out, TempFile& temp) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(temp.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TempName(out);
    // The direct form needs a privilege; the form through /proc does not.
    if (::linkat(temp.fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, proc_path.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.name = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// 0, or the system's error number.
int CreateNamed(int folder, const OutputName& out, TempFile& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TempName(out);
    // The mode asked for here is what the umask then reduces.
    temp.fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (temp.fd >= 0) {
      temp.name = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// What is at the output name now: nothing (or a link, which is replaced like
// nothing), or a writable regular file whose mode and owner the new file
// takes over.
struct Existing {
  bool keep = false;
  struct stat info {};
};

// Success when the name may be replaced, otherwise the refusal with its reason.
Status CheckExisting(int folder, const std::string& base, Existing* existing) {
  struct stat info {};
  if (::fstatat(folder, base.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status{} : CannotCreate(errno);
  }
  if (S_ISLNK(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return CannotCreate(EISDIR);
  if (!S_ISREG(info.st_mode)) return CannotCreate(kNotRegular);
  // A read-only file stays as it is, even for a user (root) whom the system
  // would let write it: that is what making it read-only asked for. A rename
  // would not ask, so the question is put here.
  if ((info.st_mode & S_IWUSR) == 0) return CannotCreate(EACCES);
  if (::faccessat(folder, base.c_str(), W_OK, AT_EACCESS) != 0) return CannotCreate(errno);
  existing->keep = true;
  existing->info = info;
  return {};
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void SleepMilliseconds(int milliseconds) {
  const timespec pause{0, static_cast<long>(milliseconds) * 1000000L};
  ::nanosleep(&pause, nullptr);
}

// Takes the file now at the output name for ourselves until the new one has
// replaced it: one that another program holds locked is left to it, and
// another writer of the same image is waited for. A link is not followed,
// since it is the link that is replaced. Empty on success, with *existing
// describing what is there and *old_file holding it (or -1).
Status TakeExisting(int folder, const std::string& base, Existing* existing, int* old_file) {
  for (int attempt = 0; attempt <= kLockWaitMilliseconds / kLockPollMilliseconds; ++attempt) {
    *existing = Existing{};
    Status refused = CheckExisting(folder, base, existing);
    if (!refused.ok() || !existing->keep) return refused;
    const int fd =
        ::openat(folder, base.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};  // gone or unreadable: replaced without a lock, as before
    FileHandle file(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return CannotCreate(errno);
      SleepMilliseconds(kLockPollMilliseconds);
      continue;
    }
    // The writer we waited for has put its own file under the name: what it
    // replaced is no longer ours to look at, so look again.
    struct stat held {};
    struct stat now {};
    if (::fstat(fd, &held) == 0 &&
        ::fstatat(folder, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, existing->info) && SameFile(now, held)) {
      *old_file = fd;
      file.Release();
      return {};
    }
  }
  return CannotCreate(kLockedElsewhere);
}

void SyncFile(int fd, const std::string& path) {
  // Some special file systems cannot flush at all (EINVAL): nothing to wait for.
  if (::fsync(fd) != 0 && errno != EINVAL) throw FileError(path, errno);
}

// One attempt at the replacement. *retry_named is set when the unnamed file
// could not be made or named, so that the caller starts over with a named one.
Status ReplaceFile(const uint8_t* data, int32_t count, const std::string& path, int folder,
                   const OutputName& out, const Existing& existing, bool unnamed,
                   const WriteStrategy& strategy, bool* retry_named) {
  TempFile temp(folder);
  if (unnamed) {
    if (!CreateUnnamed(folder, temp)) {
      *retry_named = true;
      return CannotCreate(errno);
    }
  } else if (const int error = CreateNamed(folder, out, temp); error != 0) {
    return CannotCreate(error);
  }
  ReachStage(strategy, WriteStage::kTempCreated);
  if (existing.keep) {
    // The owner can only be kept by a privileged user; the bits always.
    if (::fchown(temp.fd, existing.info.st_uid, existing.info.st_gid) != 0) {
      // Not ours to give away: the file becomes the writer's, as a new one would.
    }
    if (::fchmod(temp.fd, existing.info.st_mode & 07777) != 0) return CannotCreate(errno);
  }
  WriteFully(temp.fd, data, static_cast<size_t>(count), path);
  SyncFile(temp.fd, path);
  ReachStage(strategy, WriteStage::kDataWritten);
  if (unnamed && !NameUnnamed(folder, out, temp)) {
    *retry_named = true;
    return CannotCreate(errno);
  }
  ReachStage(strategy, WriteStage::kTempNamed);
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) throw FileError(path, errno);
  if (::renameat(folder, temp.name.c_str(), folder, out.base.c_str()) != 0) {
    return CannotCreate(errno);
  }
  temp.name.clear();
  // After the rename the new file is in place whatever happens next; flushing
  // the folder makes the new name itself survive a power cut. Its failure
  // leaves nothing to undo, so it is not reported.
  ::fsync(folder);
  return {};
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One step of MakeFolders: `part` made, or found a folder already.
Status MakeOneFolder(const std::string& part) {
  if (::mkdir(part.c_str(), 0777) == 0) return {};
  const int error = errno;
  // Whatever mkdir said, a folder there now serves: one of ours made by
  // another writer meanwhile, or one in a file system we may not change.
  struct stat info {};
  if (::stat(part.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode) ? Status{}
                                 : file_access_shared::FolderRefused(kFileInTheWay, part);
  }
  // A name that is taken but leads nowhere (a link to nothing).
  if (error == EEXIST) return file_access_shared::FolderRefused(kFileInTheWay, part);
  return file_access_shared::FolderRefused(SystemErrorText(error), part);
}

}  // namespace

Status MakeFolders(std::string_view path_view) {
  const std::string path(path_view);
  if (path.empty() || IsFolder(path)) return {};
  // From the top down, each folder on the way, as mkdir -p makes them.
  return file_access_shared::MakeEachFolder(path, path.find_first_not_of('/'),
                                            kPosixPathRules.separators, MakeOneFolder);
}

Status WriteOutputFile(const uint8_t* data, int32_t count, const std::string& path,
                       const WriteStrategy& strategy) {
  const OutputName out = SplitOutputName(path);
  if (out.base.empty()) return CannotCreate(EISDIR);
  if (count < 0) return CannotCreate(EINVAL);
  const int folder_fd = OpenFolder(out.folder);
  if (folder_fd < 0) return CannotCreate(errno);
  const FileHandle folder(folder_fd);
  Existing existing;
  int old_fd = -1;
  Status status = TakeExisting(folder_fd, out.base, &existing, &old_fd);
  if (!status.ok()) return status;
  const FileHandle old_file(old_fd);
  bool retry_named = false;
  if (strategy.unnamed_temp) {
    status = ReplaceFile(data, count, path, folder_fd, out, existing, true, strategy, &retry_named);
    if (!retry_named) return status;
  }
  retry_named = false;
  return ReplaceFile(data, count, path, folder_fd, out, existing, false, strategy, &retry_named);
}

const PathRules& SystemPathRules() { return kPosixPathRules; }

}  // namespace orvan
