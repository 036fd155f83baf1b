// A picture decoded in a process of its own, the helper program
// orvan-picture-decoder beside the decoder module. Under a limit on the
// address space (ulimit -v) glib, under libvips, ends the whole process when
// one of its allocations fails, and no check made before a decode rules that
// out: in a process of its own, only that decode ends, and its file is
// reported as out of memory. The helper gets the whole limit to itself, too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/picture_decoder.h"

namespace orvan {

// DecodePicture in this very process: the decoder linked in, or the module.
Status DecodePictureHere(const uint8_t* bytes, size_t length, const FitSettings& settings,
                         DecodedPicture* picture);

// Whether DecodePicture sends its pictures to the helper: when the address
// space is limited and the decoder is not linked into this program (the
// tests and the picture fuzzer, which link it, decode in their own process).
bool DecodesInHelper();

// What of the converter's own address space a picture decoded in the
// helper takes beside its file's bytes: the answer, the dots and the copies
// the conversion makes of them.
inline constexpr int64_t kHelperAnswerRoom = int64_t{1} << 20;

// The helper's name, and where it is looked for: where the installation puts
// the decoder module (`module_dir`, from the program's folder), else beside
// the program, as the module itself is; never through the environment.
inline constexpr const char* kPictureHelperName = "orvan-picture-decoder";
std::string PictureHelperPath(const std::string& program_folder, const char* module_dir);

// DecodePicture run by the helper at `helper`, with DecodePicture's contract:
// false with the reason for a refused picture, std::bad_alloc (with *why
// saying what lacked memory) when the helper found none, or ended on a
// signal, or could not be started for want of memory.
bool DecodePictureInHelper(const std::string& helper, const uint8_t* bytes, size_t length,
                           const FitSettings& settings, DecodedPicture* picture, std::string* why);

// The helper's main: reads its work on its standard input, decodes it here
// and writes the answer to its standard output. Returns its exit status.
int RunPictureHelper(int argc, char** argv);

}  // namespace orvan
