// Fixtures made inside the tests: BMP files in memory and on disk, and a
// private temporary folder per test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp_writer.h"

namespace orvan::testing {

using Rgb = ::orvan::Rgb8;
using ::orvan::MakeBmp;

std::vector<uint8_t> MakeFlatBmp(int32_t w, int32_t h, Rgb colour);

// A channel of a made picture, cut to its range.
inline uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Sanitizer builds run far slower; the encoder suites check a smaller set
// of pictures (and of target lumas) there. Not inline: a suite built
// without the definition sees its own value.
#ifdef ORVAN_SMALL_IDENTITY_SET
constexpr bool kSmallSet = true;
#else
constexpr bool kSmallSet = false;
#endif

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

// "p3.bmp" from "p", 3 and ".bmp", built by appending: GCC 12 warns falsely
// (-Wrestrict) where a literal is added to a temporary string.
std::string Numbered(const std::string& stem, int number, const std::string& suffix);
// A word for the shell: in single quotes, a quote inside it closed and escaped.
std::string Quoted(const std::string& word);
// Whether this run is CI's (CI=true), where a missing tool fails a test
// instead of skipping it.
bool InCi();

#ifndef _WIN32
// Starts `program` with `args` and returns its process (-1 when it did not
// start). Standard input comes from `in` (inherited when empty); standard
// output and error go to `out` and `err`, made or emptied.
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& in, const std::string& out, const std::string& err);
#endif

}  // namespace orvan::testing
