/*
 * Gives the tests their surroundings: temporary folders, fixture files, expected error texts,
 * shell quoting and, outside Windows, the start of a child program. Fixture helpers throw when
 * they fail, so that a test does not run on with a file or folder missing. StartProgram reports
 * failure by its return value instead.
 */
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#endif

#include <cstdlib>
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
    // sizeof counts the closing zero of kLetters, so 1 is taken off to draw from the 36 characters
    // alone.
    for (int i = 0; i < 8; ++i) name += kLetters[rng() % (sizeof kLetters - 1)];
    // create_directory returns false for a folder already there, and then another name is tried; a
    // folder that another test holds is thus not shared.
    if (std::filesystem::create_directory(base / name)) {
      path_ = (base / name).generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // Errors go into this code and are dropped, since an exception leaving a destructor would end
  // the test program.
  std::error_code ignored;
  // Give back write permission first, so that read-only fixtures go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Runs before the iterator steps into the entry, so a folder gets its permissions back before
    // it is listed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!WriteBytes(path, bytes)) throw std::runtime_error("cannot write fixture " + path);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  // Binary mode keeps line ends as they are on Windows, and the stream buffer iterators below skip
  // no white space.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  // symlink_status looks at a link itself, so a link to nothing counts as existing. A failed query
  // counts as not there.
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
             std::filesystem::file_type::not_found &&
         !error;
}

void MakeFolder(const std::string& path) {
  // A folder already at the path also throws, as create_directory then returns false.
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
  // rfind from position 0 can match only at the start, so this is a prefix test. The message
  // passes alone or followed by ": " and a reason, not with other text after it.
  return text == message || text.rfind(message + ": ", 0) == 0;
}

std::string Numbered(const std::string& stem, int number, const std::string& suffix) {
  std::string name = stem;
  name += std::to_string(number);
  name += suffix;
  return name;
}

// Makes one word for a POSIX shell. A quote inside closes the quoting, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

#ifndef _WIN32
// Starts the program without waiting for it and returns its process id, or -1 if it could not be
// started; the caller has to wait for it. An empty `in` leaves standard input as the parent's.
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& in, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = args;
  words.insert(words.begin(), program);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // argv points into the strings of `words`, so `words` must not change from here until the spawn.
  // The list has to end in a null pointer.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn takes the program as a path and does not search PATH; the child gets this
  // process's environment.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}
#endif

}  // namespace orvan::testing
