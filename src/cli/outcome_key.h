// The stable English names of a file's result, for scripts reading --json.
#pragma once

#include <string>

#include "format/status.h"

namespace orvan {

// Results the command itself gives, beside those of the job.
inline constexpr const char* kOutcomeSystemError = "system-error";  // the system's error text
inline constexpr const char* kOutcomeSameImage = "same-image";      // an earlier file writes it
inline constexpr const char* kOutcomeKept = "kept";                 // --no-clobber found it
inline constexpr const char* kOutcomeNameRefused = "name-refused";  // it ends in white space
// Its image or preview would replace one of the files given.
inline constexpr const char* kOutcomeImageIsInput = "image-is-input";

// The key of an outcome of the job: "written", "not-found", "not-a-picture", ...
std::string OutcomeKey(Outcome outcome);

}  // namespace orvan
