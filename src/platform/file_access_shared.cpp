/*
 * Wraps the system layer's read and write so that a FileError thrown deep inside either leaves as
 * a Status: kReadError for a load, kCannotCreate for a write. Refusals those layers return pass
 * through unchanged, and exceptions of other types are not caught here. The rest is path and
 * folder logic that makes no system call itself; folder creation gets its system step as a
 * function pointer.
 */
#include "platform/file_access_shared.h"

#include <utility>

namespace orvan {

namespace file_access_shared {

FileError::FileError(std::string path, int error_number)
    : std::runtime_error(SystemErrorText(error_number)),
      path_(std::move(path)),
      error_number_(error_number) {}

Status CannotCreate(const char* reason) { return Failed(Outcome::kCannotCreate, reason); }

Status FolderRefused(std::string reason, const std::string& part) {
  return Status{Outcome::kCannotCreate, std::move(reason), part};
}

void ReachStage(const WriteStrategy& strategy, WriteStage stage) {
  if (strategy.stage_hook != nullptr) strategy.stage_hook(stage);
}

// The limit counts bytes: a base of 200 with a six-character tag gives 212, while one of 201
// becomes ".orvan.TAG.tmp".
std::string TempBaseName(const std::string& base, const std::string& tag) {
  const std::string stem = base.size() <= 200 ? base : std::string("orvan");
  return "." + stem + "." + tag + ".tmp";
}

Status MakeEachFolder(const std::string& path, size_t start, std::string_view separators,
                      Status (*make_one)(const std::string& part)) {
  while (start != std::string::npos) {
    const size_t separator = path.find_first_of(separators, start);
    // npos both when no separator is left and when only trailing ones follow, so either case makes
    // the path as given and ends the loop. "a//b/" from 0 makes "a", moves to 3, then makes
    // "a//b/".
    const size_t next =
        separator == std::string::npos ? separator : path.find_first_not_of(separators, separator);
    Status made = make_one(next == std::string::npos ? path : path.substr(0, separator));
    if (!made.ok()) return made;
    start = next;
  }
  return {};
}

}  // namespace file_access_shared

namespace {

class SystemFolders final : public Disk {
 public:
  // The qualifier is needed: unqualified, the name would find this method and recurse.
  Status MakeFolders(std::string_view path) const override { return orvan::MakeFolders(path); }
};

}  // namespace

Status LoadWholeFile(BufferRegistry& registry, std::string_view path_view, uint32_t extra,
                     uint8_t** block, int32_t* length, int32_t max_length, HeadCheck head_ok) {
  const std::string path(path_view);
  try {
    return LoadOpenedFile(registry, path, extra, block, length, max_length, head_ok);
  } catch (const file_access_shared::FileError& error) {
    return error.StatusAs(Outcome::kReadError);
  }
}

Status WriteWholeFile(const uint8_t* data, int32_t count, std::string_view path) {
  return WriteWholeFileWith(data, count, path, WriteStrategy{});
}

Status WriteWholeFileWith(const uint8_t* data, int32_t count, std::string_view path_view,
                          const WriteStrategy& strategy) {
  const std::string path(path_view);
  try {
    return WriteOutputFile(data, count, path, strategy);
  } catch (const file_access_shared::FileError& error) {
    return error.StatusAs(Outcome::kCannotCreate);
  }
}

Status WithSystemReason(Outcome outcome, int error_number) {
  return Failed(outcome, SystemErrorText(error_number));
}

size_t NameStart(std::string_view path, const PathRules& rules) {
  const size_t separator = path.find_last_of(rules.separators);
  // A trailing separator gives path.size(), an empty name: "dir/" gives 4.
  if (separator != std::string_view::npos) return separator + 1;
  // Reached only without a separator, so "C:name" gives 2 under the Windows rules and 0 under the
  // POSIX ones.
  const bool drive = rules.drive_prefix && path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

const Disk& SystemDisk() {
  static const SystemFolders disk;
  return disk;
}

}  // namespace orvan
