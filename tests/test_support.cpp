#include "test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvan::testing {
namespace {

void PutInt32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, const std::function<Rgb(int, int)>& pixel) {
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  std::vector<uint8_t> out(54 + pixels, 0);
  out[0] = 'B';
  out[1] = 'M';
  PutInt32(out, 2, static_cast<uint32_t>(out.size()));
  PutInt32(out, 10, 54);
  PutInt32(out, 14, 40);
  PutInt32(out, 18, static_cast<uint32_t>(w));
  PutInt32(out, 22, static_cast<uint32_t>(h));
  out[26] = 1;
  out[28] = 24;
  PutInt32(out, 34, static_cast<uint32_t>(pixels));
  size_t at = 54;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = pixel(y, x);
      out[at++] = c.b;
      out[at++] = c.g;
      out[at++] = c.r;
    }
  }
  return out;
}

std::vector<uint8_t> MakeFlatBmp(int32_t w, int32_t h, Rgb colour) {
  return MakeBmp(w, h, [colour](int, int) { return colour; });
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvan-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission first, so that read-only fixtures go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write fixture " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string CannotCreateBecause(const std::string& reason) {
  return "ファイルを作成できませんでした: " + reason;
}

std::string CannotCreateBecause(int error_number) {
  return CannotCreateBecause(std::strerror(error_number));
}

}  // namespace orvan::testing
