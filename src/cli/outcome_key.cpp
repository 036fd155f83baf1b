#include "cli/outcome_key.h"

#include <string_view>

namespace orvan {

std::string OutcomeKey(const StatusText& text) {
  struct Key {
    const char* message;
    const char* key;
  };
  static constexpr Key kKeys[] = {
      {kMsgFinished, "written"},        {kMsgSpecifyBmp, "not-a-bmp-name"},
      {kMsgFileNotFound, "not-found"},  {kMsgCannotOpen, "cannot-open"},
      {kMsgNoMemory, "no-memory"},      {kMsgReadError, "read-error"},
      {kMsgCannotConvert, "not-a-picture"}, {kMsgCannotCreate, "cannot-create"},
  };
  // A reason the system gave may follow the message.
  const std::string message = text.substr(0, text.find(kReasonSeparator));
  for (const Key& key : kKeys) {
    if (message == key.message) return key.key;
  }
  return "error";
}

}  // namespace orvan
