// The file layer's seams, for the tests: how WriteWholeFile makes its new
// file and a call at each stage of a write. Production code calls
// WriteWholeFile, which takes WriteStrategy{}.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_access.h"

namespace orvan {

// The points of a write at which a test can stop the process for real.
enum class WriteStage { kTempCreated, kDataWritten, kTempNamed };

struct WriteStrategy {
  // False: a named temporary file from the start, as where the file system
  // has no unnamed files.
  bool unnamed_temp = true;
  // Called at each stage when set.
  void (*stage_hook)(WriteStage stage) = nullptr;
};

// WriteWholeFile, its new file made and its stages told as `strategy` says.
Status WriteWholeFileWith(const uint8_t* data, int32_t count, std::string_view path,
                          const WriteStrategy& strategy);

}  // namespace orvan
