/*
 * Small helpers for writing files, with the hook and the folder maker reached through replaceable
 * objects.
 */
#include "conversion/file_access_shared.h"

namespace orvan {

namespace file_access_shared {

StatusText CannotCreate(const char* reason) {
  return std::string(kMsgCannotCreate) + kReasonSeparator + reason;
}

void ReachStage(const WriteStrategy& strategy, WriteStage stage) {
  if (strategy.stage_hook != nullptr) strategy.stage_hook(stage);
}

// Bases over 200 bytes give way to "orvan", which bounds the stem's length.
std::string TempBaseName(const std::string& base, const std::string& tag) {
  const std::string stem = base.size() <= 200 ? base : std::string("orvan");
  return "." + stem + "." + tag + ".tmp";
}

}  // namespace file_access_shared

namespace {

class SystemFolders final : public Disk {
 public:
  // Without orvan:: the call would find this method and recurse forever.
  FolderResult MakeFolders(std::string_view path) const override { return orvan::MakeFolders(path); }
};

}  // namespace

const Disk& SystemDisk() {
  // Built on the first call and shared by all callers.
  static const SystemFolders disk;
  return disk;
}

}  // namespace orvan
