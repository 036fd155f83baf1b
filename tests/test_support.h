// Fixtures made inside the tests: BMP files in memory and on disk, and a
// private temporary folder per test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp_writer.h"

namespace orvan::testing {

using Rgb = ::orvan::Rgb8;
using ::orvan::MakeBmp;

std::vector<uint8_t> MakeFlatBmp(int32_t w, int32_t h, Rgb colour);

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// A new folder; throws when it cannot be made (or is there already).
void MakeFolder(const std::string& path);
// Clears the write permission (the read-only attribute on Windows).
void MakeReadOnly(const std::string& path);

// The text of an output that cannot be created, with its reason: the
// system's text for `error_number`, or a reason of the program's own.
std::string CannotCreateBecause(int error_number);
std::string CannotCreateBecause(const std::string& reason);
// True for that text with any reason (or none), for the suites that run on
// every system: the system's texts differ.
bool IsCannotCreate(const std::string& text);

}  // namespace orvan::testing
