// The command's options as typed values: each word read once, by the parser,
// into the enum, number or struct it stands for.
#pragma once

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/adjust.h"
#include "analysis/fit.h"
#include "cli/cli.h"
#include "cli/validators.h"
#include "core/options.h"

namespace orvan {

inline constexpr int kMaxThreads = 1024;

struct ConvertArguments {
  int screen = 12;  // 12 or 10
  bool halftone = true;
  bool bsave = true;
  EncoderKind encoder = EncoderKind::kFast;
  int threads = 0;  // 0: all hardware threads
  EncoderQuality quality = EncoderQuality::kStandard;
  ChannelWeights weights = {1, 1, 1};
  double dither = 0.5;
  bool preview = false;
  bool stats = false;
  int scale = 1;
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  bool no_clobber = false;
  // Given on the command line, not left at their defaults.
  bool weights_given = false;
  bool dither_given = false;
  // SCREEN 10's palette dots, their palette in NAME.pal beside the image or
  // in the image itself.
  bool palette_dots = false;
  bool palette_in_image = false;
  std::string files_from;
  bool null_separated = false;
  std::string
      output_dir;  // a folder for the images, "-" for standard output, or empty: beside each
  bool strict = false;
  FitMode fit = FitMode::kContain;
  bool enlarge = false;
  PixelAspect pixel_aspect;
  int lines = 212;
  std::array<uint8_t, 3> background = {0, 0, 0};
  Adjustments adjustments;
  int64_t memory_budget = 0;  // 0: DefaultMemoryBudget()
  std::vector<std::string> files;
};

struct PreviewArguments {
  int screen = 0;  // 0: from the file name
  int scale = 1;
  std::string output;
  std::string palette;  // the palette file named for every image, or empty
  std::vector<std::string> files;
};

void AddConvertOptions(CLI::App& app, ConvertArguments& args);
void AddPreviewOptions(CLI::App& app, PreviewArguments& args);

// Parses `words` with the app; returns -1 to go on, otherwise the exit
// status (the help or the version printed on `out`, or a usage error on
// `err`: one line naming what is wrong, then the usage).
int ParseOptions(CLI::App& app, std::vector<const char*>& words, std::ostream& out,
                 std::ostream& err);

// The names of the --files-from list after those of the command line;
// returns -1 to go on, else the exit status (with the message printed) when
// the list cannot be read or a stop signal ended the wait for it.
int AddListedFiles(ConvertArguments& args, const CommandStreams& io);

// What makes the arguments impossible together, or empty.
std::string ArgumentProblem(const ConvertArguments& args);

}  // namespace orvan
