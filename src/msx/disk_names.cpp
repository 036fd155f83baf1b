/*
 * Turns image file names into distinct 8.3 names for one disk. Each name is first split and made
 * legal, with a flag that tells whether anything was replaced or cut. Names that fit claim their
 * places in a first pass, and the altered ones get numbered tails in a second, so a generated name
 * gives way to a kept one wherever it stands in the list.
 */
#include <set>

#include "msx/msx_media.h"

namespace orvan {
namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;

// A character MSX-DOS takes in a name, upper-cased; 0 for one it does not.
char DiskCharacter(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<char>(c);
  static constexpr std::string_view kOthers = "!#$%&'()-@^_`{}~";
  return kOthers.find(static_cast<char>(c)) != std::string_view::npos ? static_cast<char>(c) : '\0';
}

struct SplitName {
  std::string base;  // legal characters only, '_' for the others
  std::string extension;
  bool fits = true;  // already 8.3: nothing replaced or cut
};

SplitName Split(std::string_view image_name) {
  const size_t slash = image_name.find_last_of("/\\");
  if (slash != std::string_view::npos) image_name.remove_prefix(slash + 1);
  const size_t dot = image_name.rfind('.');
  // The last dot divides the name: a.b.s12 has the base a.b, which becomes A_B and no longer fits.
  // Without a dot, substr(0, npos) takes the whole name.
  const std::string_view base = image_name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : image_name.substr(dot + 1);
  SplitName split;
  const auto legal = [&split](std::string_view part, size_t length, std::string* out) {
    for (const char c : part) {
      const char d = DiskCharacter(static_cast<unsigned char>(c));
      if (d == 0) split.fits = false;
      if (out->size() < length) out->push_back(d == 0 ? '_' : d);
    }
    if (part.size() > length) split.fits = false;
  };
  legal(base, kBaseLength, &split.base);
  legal(extension, kExtensionLength, &split.extension);
  // A name such as .s12 leaves no base, so it becomes _ and later gets a tail, as _~1.S12.
  if (split.base.empty()) {
    split.base.assign(1, '_');
    split.fits = false;
  }
  return split;
}

std::string Joined(const std::string& base, const std::string& extension) {
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace

std::vector<std::string> DiskNames(const std::vector<std::string>& image_names, int collision[2]) {
  std::vector<SplitName> splits;
  std::vector<std::string> names(image_names.size());
  std::set<std::string> taken = {"AUTOEXEC.BAS"};
  splits.reserve(image_names.size());
  for (const std::string& image_name : image_names) splits.push_back(Split(image_name));
  for (size_t i = 0; i < splits.size(); ++i) {
    // Upper-casing alone does not clear fits, so photo.s12 and PHOTO.S12 in one list collide here.
    if (!splits[i].fits) continue;
    names[i] = Joined(splits[i].base, splits[i].extension);
    if (!taken.insert(names[i]).second) {
      for (size_t j = 0; j < i; ++j) {
        if (names[j] == names[i]) collision[0] = static_cast<int>(j);
      }
      collision[1] = static_cast<int>(i);
      return {};
    }
  }
  for (size_t i = 0; i < splits.size(); ++i) {
    if (splits[i].fits) continue;
    for (int n = 1;; ++n) {
      std::string tail(1, '~');
      tail += std::to_string(n);
      // The tail takes its room from the base: LONGPICTURE.S12, cut to LONGPICT, becomes
      // LONGPI~1.S12, and from ~10 on at most five characters of the base are kept.
      const std::string candidate =
          Joined(splits[i].base.substr(0, kBaseLength - tail.size()) + tail, splits[i].extension);
      if (taken.insert(candidate).second) {
        names[i] = candidate;
        break;
      }
    }
  }
  return names;
}

std::string DiskName(std::string_view image_name) {
  int collision[2] = {-1, -1};
  return DiskNames({std::string(image_name)}, collision).front();
}

}  // namespace orvan
