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

}  // namespace orvan::testing
