// The names of a --files-from list.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace orvan {

// One name a line, the line ending in LF or CR LF, or NUL-separated (as
// `find -print0` writes them) when `null_separated`. Names are otherwise
// taken as they stand; empty entries are skipped.
std::vector<std::string> ReadFileList(std::istream& list, bool null_separated);

}  // namespace orvan
