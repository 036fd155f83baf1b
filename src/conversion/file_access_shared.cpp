#include "conversion/file_access_shared.h"

namespace orvan {

namespace file_access_testing {
void (*stage_hook)(WriteStage stage) = nullptr;
bool use_unnamed_temp = true;
}  // namespace file_access_testing

namespace file_access_shared {

StatusText CannotCreate(const char* reason) {
  return std::string(kMsgCannotCreate) + kReasonSeparator + reason;
}

void ReachStage(WriteStage stage) {
  if (file_access_testing::stage_hook != nullptr) file_access_testing::stage_hook(stage);
}

std::string TempBaseName(const std::string& base, const std::string& tag) {
  const std::string stem = base.size() <= 200 ? base : std::string("orvan");
  return "." + stem + "." + tag + ".tmp";
}

}  // namespace file_access_shared
}  // namespace orvan
