/*
 * Gives a path a string key under which other spellings of it compare equal, taken from the file
 * on disk or from its folder and last name, which needs no file there yet.
 */
#include "cli/file_identity.h"

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orvan {

// Empty when the lookup fails, so two empty keys are no match.
std::string FileIdentity(const std::string& path, bool follow_links) {
#ifdef _WIN32
  // No inode numbers here: the file's full name stands in.
  std::error_code error;
  const std::filesystem::path name(path);
  const auto status = follow_links ? std::filesystem::status(name, error)
                                   : std::filesystem::symlink_status(name, error);
  if (error || !std::filesystem::exists(status)) return {};
  const std::filesystem::path full = follow_links ? std::filesystem::canonical(name, error)
                                                  : std::filesystem::absolute(name, error);
  return error ? std::string() : full.lexically_normal().string();
#else
  struct stat info {};
  const int failed = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (failed != 0) return {};
  // Inode numbers repeat across devices: device 5, inode 77 give "5:77".
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
#endif
}

std::string PlaceIdentity(const std::string& path) {
  const std::filesystem::path name(path);
  const std::filesystem::path last = name.filename();
  if (!last.empty() && last != "." && last != "..") {
    const std::filesystem::path folder = name.parent_path();
    // A bare name has an empty parent, which cannot be looked up; with ".", "a" and "./a" both
    // give "5:77/a".
    const std::string folder_identity = FileIdentity(folder.empty() ? "." : folder.string(), true);
    if (!folder_identity.empty()) return folder_identity + "/" + last.string();
  }
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(name, error);
  // Without a last name or a folder found, the path's text serves, marked apart from the keys
  // above.
  std::string placed(1, '?');
  placed += (error ? name : full).lexically_normal().string();
  return placed;
}

}  // namespace orvan
