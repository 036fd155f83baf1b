/*
 * Makes and removes the files and folders the tests work on, and builds the error texts they
 * expect. The fixture makers and ReadFile throw on failure, so a broken setup ends the test
 * instead of passing for a result, while the clean-up in ~TempDir ignores errors.
 */
#include "test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace orvan::testing {

std::vector<uint8_t> MakeFlatBmp(int32_t w, int32_t h, Rgb colour) {
  return MakeBmp(w, h, [colour](int, int) { return colour; });
}

// Made with the standard library alone, so that the same fixtures serve
// every system the tests run on.
TempDir::TempDir() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 rng(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "orvan-test-";
    // The array's size includes the closing zero byte, so 1 is taken off to draw from the 36
    // letters and digits only.
    for (int i = 0; i < 8; ++i) name += kLetters[rng() % (sizeof kLetters - 1)];
    // A name already taken as a folder returns false and leads to another try; other failures
    // throw. path_ is set only once the folder is ours.
    if (std::filesystem::create_directory(base / name)) {
      path_ = (base / name).generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // The calls with an error code are used because an exception leaving a destructor would end the
  // program. On an error the iterator becomes the end iterator, which stops the loop.
  std::error_code ignored;
  // Give back write permission first, so that read-only fixtures go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!WriteBytes(path, bytes)) throw std::runtime_error("cannot write fixture " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators take the raw bytes and skip no white space; an empty file gives an
  // empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code error;
  // The link itself is looked at, so a link to nothing still counts as existing. An error other
  // than absence gives false through the second test.
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
         !error;
}

void MakeFolder(const std::string& path) {
  if (!std::filesystem::create_directory(path)) throw std::runtime_error("cannot make " + path);
}

void MakeReadOnly(const std::string& path) {
  // Clearing every write bit is, on Windows, setting the read-only attribute.
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

std::string CannotCreateBecause(const std::string& reason) {
  return "ファイルを作成できませんでした: " + reason;
}

std::string CannotCreateBecause(int error_number) {
  return CannotCreateBecause(std::strerror(error_number));
}

bool IsCannotCreate(const std::string& text) {
  const std::string message = "ファイルを作成できませんでした";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  return text == message || text.rfind(message + ": ", 0) == 0;
}

}  // namespace orvan::testing
