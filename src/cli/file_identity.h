// What a name leads to, compared as files rather than as spellings: "a.s12",
// "./a.s12" and "link/a.s12" are one place, and a hard link is the file it
// links to.
#pragma once

#include <string>

namespace orvan {

// The file a name leads to now (device and inode where the system has
// them), following symbolic links or not; empty when there is none.
std::string FileIdentity(const std::string& path, bool follow_links);

// Where the name puts a file: its folder, as a file, and its last part. A
// name whose folder cannot be read is placed by its absolute, normalised
// spelling.
std::string PlaceIdentity(const std::string& path);

}  // namespace orvan
