// What the command says of its own use: the usage lines, the descriptions of
// the commands and of their FILEs, and the form of a usage error.
#pragma once

#include <ostream>
#include <string>

namespace orvan {

#ifdef _WIN32
// The Windows program decodes no picture (see kWindowsPictures): the options
// that choose how one is decoded and fitted change nothing there. It still
// takes them, so that one script serves both systems, but its help offers
// neither them nor formats it cannot read. Its texts stay as written, since
// it has no catalogs.
inline constexpr bool kDecodesPictures = false;
#else
inline constexpr bool kDecodesPictures = true;
#endif

std::string Usage();

// Each FILE's description: the formats this program reads.
std::string PicturesRead();

// The help's first lines of `orvan` and `orvan preview`, and the line that
// closes the help of `orvan`.
std::string ConvertDescription();
std::string ConvertFooter();
std::string PreviewDescription();

// "orvan: TEXT", the usage and where to read more, on `err`; returns the exit
// status of a usage error, 2.
int UsageError(std::ostream& err, const std::string& text);

}  // namespace orvan
