// Whole-file reading and writing, with the outcome as a Status. A failure
// of the system while a file is being read, written or closed ends the call
// in kReadError or kCannotCreate with the system's text about the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "format/status.h"
#include "platform/buffer_registry.h"

namespace orvan {

// The system's text for an error number (errno; a Windows error code there).
std::string SystemErrorText(int error_number);

// `outcome` with the system's text for `error_number` as its reason.
Status WithSystemReason(Outcome outcome, int error_number);

// Reads the whole file at `path` into a new registry block of length + extra
// bytes (the extra bytes are 0). Sets *block and *length on success and after
// a short read; after a memory failure only *length. A file that cannot be
// opened gives kCannotOpen with its reason: the system's text (a
// permission, a loop of links, no descriptor left: Too many open files), or
// "not a regular file" or "locked by another program"; a missing one
// kFileNotFound. A file longer than `max_length` bytes is refused with
// kCannotConvert before anything is allocated or read, and neither result
// is set. A read that fails in the system gives kReadError with its text
// about `path` (Status::system_failure).
//
// With `head_ok`, the first kHeadCheckLength bytes (or the whole of a shorter
// file) are read first and handed to it: when it refuses them the result is
// kCannotConvert with *block and *length set, and the rest is not read.
using HeadCheck = bool (*)(const uint8_t* head, size_t length);
inline constexpr size_t kHeadCheckLength = 64;
Status LoadWholeFile(BufferRegistry& registry, std::string_view path, uint32_t extra,
                     uint8_t** block, int32_t* length,
                     int32_t max_length = std::numeric_limits<int32_t>::max(),
                     HeadCheck head_ok = nullptr);

// Replaces the file at `path` by one holding exactly `count` bytes: they go
// into a new file in the same folder, which is flushed to disk and then
// renamed over the name. Whatever fails, the file that was there stays as it
// was and no temporary file is left (but see kill below). A replaced file
// keeps its permission bits (and, where the system lets us, its owner); a new
// one gets 0666 less the umask. A symbolic link at `path` is itself replaced,
// its target is left alone. A folder, another non-regular file or a regular
// file without its owner's write permission or locked by another program at
// `path`, or a folder that cannot take a new file, gives kCannotCreate with
// the reason (the system's, or "locked by another program"); a file another
// writer of ours is replacing is waited for (up to two seconds) rather than
// refused. A failing write, flush or close gives kCannotCreate with the
// system's text about `path` (Status::system_failure). Every name is taken relative to the folder's
// descriptor, so any path that the system can name can be written. A process killed between the
// moment the new file gets its temporary name and the rename (a few system
// calls, after the data are on disk) may leave ".NAME.XXXXXX.tmp" behind;
// where the file system cannot make unnamed files, the temporary file is
// named from the start and a kill at any point may leave it.
Status WriteWholeFile(const uint8_t* data, int32_t count, std::string_view path);

// What ends the folder part of a path on a system: its separators, and on
// Windows a drive ("C:name" is the name in the current folder of drive C).
struct PathRules {
  std::string_view separators;
  bool drive_prefix = false;
};
inline constexpr PathRules kPosixPathRules{"/", false};
// Windows takes either slash, as its own programs do.
inline constexpr PathRules kWindowsPathRules{"/\\", true};

// The rules of the system this file layer is built for.
const PathRules& SystemPathRules();

// Where the last name of `path` begins under `rules`: after its last
// separator, else after a drive, else 0.
size_t NameStart(std::string_view path, const PathRules& rules);

// Makes the folder at `path` and every missing folder above it, as mkdir -p
// does, with the usual bits less the umask. A folder that is there, also
// through a link, or that another writer makes at the same moment, is no
// failure; the first part that cannot be made ends it in kCannotCreate, and
// the folders made before it stay. The status then names the part that
// could not be made (the path as given, its trailing separators too, when
// the folder itself failed, else the folder above it, spelled as in the
// path) and why: the system's text, or "a file is in the way" when
// something that is no folder holds the name.
Status MakeFolders(std::string_view path);

// What the command asks of the disk beyond its pictures and images, which
// the job reads and writes itself: the folder of -o. The program uses
// SystemDisk(); tests hand in a disk of their own, which can refuse what no
// test can make the system refuse (a folder root may not write to).
class Disk {
 public:
  virtual ~Disk() = default;
  virtual Status MakeFolders(std::string_view path) const = 0;
};

// The disk of this system: MakeFolders above.
const Disk& SystemDisk();

}  // namespace orvan
