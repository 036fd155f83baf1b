/*
 * Splits the stream with getline, so a last name without its separator still counts.
 */
#include "cli/file_list.h"

namespace orvan {

std::vector<std::string> ReadFileList(std::istream& list, bool null_separated) {
  std::vector<std::string> names;
  std::string name;
  while (std::getline(list, name, null_separated ? '\0' : '\n')) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace orvan
