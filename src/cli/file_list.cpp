#include "cli/file_list.h"

namespace orvan {

std::vector<std::string> ReadFileList(std::istream& list, bool null_separated) {
  std::vector<std::string> names;
  std::string name;
  while (std::getline(list, name, null_separated ? '\0' : '\n')) {
    // A list written on Windows ends its lines in CR LF.
    if (!null_separated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace orvan
