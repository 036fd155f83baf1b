// The command's MSX media: --rom, --disk and --basic, made from the images of
// a batch once every one of them is written.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "core/options.h"
#include "format/screen_format.h"

namespace orvan {

struct MediaArguments {
  std::string rom;
  std::string disk;
  bool basic = false;
};

// What the media need to know of the batch.
struct MediaBatch {
  const std::vector<std::string>& files;
  const std::string& output_dir;
  ScreenMode screen;
  bool bsave;
  bool json;
  bool interlaced = false;  // each image is an interlaced frame's two pages
  // SCREEN 10's palette dots: each picture's palette in NAME.pal beside its
  // image, or in the image itself.
  PaletteDots palette_dots = PaletteDots::kNone;
};

void AddMediaOptions(CLI::App& app, MediaArguments& media);

// Checks the media's limits, names and paths, runs `convert` (the batch,
// returning its exit status), then writes the media from the images. A
// medium that cannot be made is told and nothing of it is left behind.
int ConvertWithMedia(const MediaArguments& media, const MediaBatch& batch, const CommandStreams& io,
                     const std::function<int()>& convert);

}  // namespace orvan
