#include "cli/input_wait.h"

#include <cerrno>
#include <cstdint>
#include <fstream>

#include "cli/file_list.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#endif

namespace orvan {
namespace {

// Constant-initialised, so that a handler can set it before anything ran.
std::atomic<int> stop_signal_number{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

#ifndef _WIN32
// How long one slice of the wait lasts: a signal that comes just before
// the wait begins is seen within it.
constexpr int kSliceMilliseconds = 100;


// 0 when the open descriptor holds a list to read, else why it does not.
int ListProblem(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  // Waiting again where it reads: poll() says when there is something.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return errno;
  return 0;
}
#endif

}  // namespace

std::atomic<int>& StopSignal() { return stop_signal_number; }

namespace {

// A list is read this much at a time.
constexpr size_t kListSlice = size_t{1} << 16;

// The names of a list as they come, slice by slice: only the name being
// read is kept besides those done, so a list that never ends (/dev/zero)
// cannot fill the memory, and a name longer than any path (kMaxListName
// bytes) ends the read with ENAMETOOLONG.
WaitedRead ReadListFrom(int fd, bool null_separated, std::vector<std::string>* names) {
  const char separator = null_separated ? '\0' : '\n';
  std::string partial;
  bool too_long = false;
  const auto take = [&](bool last) {
    size_t start = 0;
    for (size_t end = partial.find(separator); end != std::string::npos;
         start = end + 1, end = partial.find(separator, start)) {
      std::string name = partial.substr(start, end - start);
      // A list written on Windows ends its lines in CR LF.
      if (!null_separated && !name.empty() && name.back() == '\r') name.pop_back();
      too_long = too_long || name.size() > kMaxListName;
      if (!name.empty()) names->push_back(std::move(name));
    }
    partial.erase(0, start);
    if (last && !partial.empty()) {
      partial.push_back(separator);
      return true;
    }
    return false;
  };
  for (;;) {
    const size_t before = partial.size();
    const WaitedRead read = ReadUntilEnd(fd, before + kListSlice - 1, &partial);
    if (read.error != 0 || read.stopped) return read;
    const bool ended = partial.size() < before + kListSlice;
    if (take(ended)) take(false);
    if (too_long || partial.size() > kMaxListName + 1) return {ENAMETOOLONG, false};
    if (ended) return {};
  }
}

}  // namespace

#ifndef _WIN32

WaitedRead ReadUntilEnd(int fd, size_t limit, std::string* bytes) {
  std::vector<char> buffer(size_t{1} << 16);
  while (bytes->size() <= limit) {
    if (StopSignal().load() != 0) return {0, true};
    pollfd waited{fd, POLLIN, 0};
    const int ready = ::poll(&waited, 1, kSliceMilliseconds);
    if (ready < 0 && errno != EINTR) return {errno, false};
    if (ready <= 0) continue;
    const size_t wanted = std::min(buffer.size(), limit + 1 - bytes->size());
    const ssize_t got = ::read(fd, buffer.data(), wanted);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {errno, false};
    }
    if (got == 0) break;
    bytes->append(buffer.data(), static_cast<size_t>(got));
  }
  return {};
}

ListRead ReadNamedList(const std::string& path, bool null_separated) {
  ListRead list;
  // Without O_NONBLOCK, opening a FIFO waits for a writer where no signal
  // can end the wait; the reads after it wait in slices instead.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    list.read.error = errno;
    return list;
  }
  list.read.error = ListProblem(fd);
  if (list.read.error == 0) list.read = ReadListFrom(fd, null_separated, &list.names);
  ::close(fd);
  return list;
}

#else

WaitedRead ReadUntilEnd(int /*fd*/, size_t /*limit*/, std::string* /*bytes*/) {
  return {EBADF, false};
}

ListRead ReadNamedList(const std::string& path, bool null_separated) {
  // No FIFO here to wait on: the list is read as a stream.
  ListRead list;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    list.read.error = errno != 0 ? errno : ENOENT;
    return list;
  }
  list.names = ReadFileList(file, null_separated);
  if (file.bad()) list.read.error = errno != 0 ? errno : EIO;
  return list;
}

#endif

ListRead ReadStandardList(std::istream& in, int fd, bool null_separated) {
  ListRead list;
  if (fd >= 0) {
    list.read = ReadListFrom(fd, null_separated, &list.names);
    return list;
  }
  list.names = ReadFileList(in, null_separated);
  if (in.bad()) list.read.error = errno != 0 ? errno : EIO;
  list.read.stopped = StopSignal().load() != 0;
  return list;
}

}  // namespace orvan
