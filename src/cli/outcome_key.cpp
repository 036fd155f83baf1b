/*
 * Maps each outcome of a conversion job to a fixed English key that bypasses Tr(), so scripts read
 * the same word in whatever language the messages are shown.
 */
#include "cli/outcome_key.h"

namespace orvan {

std::string OutcomeKey(Outcome outcome) {
  switch (outcome) {
    case Outcome::kFinished:
      return "written";
    case Outcome::kSpecifyBmp:
      return "not-a-bmp-name";
    case Outcome::kFileNotFound:
      return "not-found";
    case Outcome::kCannotOpen:
      return "cannot-open";
    case Outcome::kNoMemory:
      return "no-memory";
    case Outcome::kReadError:
      return "read-error";
    case Outcome::kCannotConvert:
      return "not-a-picture";
    case Outcome::kCannotCreate:
      return "cannot-create";
  }
  // Reached only by a value with no case above.
  return "error";
}

}  // namespace orvan
