// Reading what may never come: a --files-from list or a picture on standard
// input can be a FIFO or a pipe whose writer keeps it open, or a terminal.
// The wait is made in slices, so that a stop signal ends it at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace orvan {

// The signal that asked the command to stop, or 0: set by its handler.
std::atomic<int>& StopSignal();

// How a read ended: `error` is the system's error number, or 0.
struct WaitedRead {
  int error = 0;
  bool stopped = false;  // a stop signal came first
};

// Appends what the descriptor gives to *bytes until its end, or until it
// gives more than `limit` bytes (limit + 1 are kept, so that a longer input
// shows). POSIX only; elsewhere there is no descriptor to wait on.
WaitedRead ReadUntilEnd(int fd, size_t limit, std::string* bytes);

// The longest name a list may hold: the longest path the system takes.
inline constexpr size_t kMaxListName = 4095;

// The names of a --files-from list, and how reading it ended.
struct ListRead {
  std::vector<std::string> names;
  WaitedRead read;
};

// The list in the file at `path`: a folder gives EISDIR, and a FIFO is
// opened without waiting for its writer, then waited on as above. The names
// are taken as they come, so that an endless list takes no more memory than
// its names; a name longer than kMaxListName gives ENAMETOOLONG.
ListRead ReadNamedList(const std::string& path, bool null_separated);

// The list on standard input: from its descriptor `fd` where there is one
// (>= 0), else from `in`.
ListRead ReadStandardList(std::istream& in, int fd, bool null_separated);

}  // namespace orvan
