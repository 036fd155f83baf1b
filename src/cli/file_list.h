// The names of a --files-from list.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace orvan {

// One name a line, or NUL-separated (as `find -print0` writes them) when
// `null_separated`. Names are taken as they stand; empty entries are skipped.
std::vector<std::string> ReadFileList(std::istream& list, bool null_separated);

}  // namespace orvan
