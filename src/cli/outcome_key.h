// The stable English names of a file's result, for scripts reading --json.
#pragma once

#include <string>

#include "conversion/status_text.h"

namespace orvan {

// Results the command itself gives, beside those of the job.
inline constexpr const char* kOutcomeSystemError = "system-error";  // the system's error text
inline constexpr const char* kOutcomeSameImage = "same-image";      // an earlier file writes it
inline constexpr const char* kOutcomeKept = "kept";                 // --no-clobber found it
inline constexpr const char* kOutcomeNameRefused = "name-refused";  // it ends in white space

// The key of a text the job returned: "written", "not-found", "not-a-picture", ...
// (a reason after the message does not change it).
std::string OutcomeKey(const StatusText& text);

}  // namespace orvan
