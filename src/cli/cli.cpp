#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_runner.h"
#include "cli/media_output.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/preview_command.h"
#include "cli/usage.h"
#include "format/screen_format.h"
#include "format/status.h"

namespace orvan {
namespace {

// `orvan [convert]`: the options read, the listed files added, the
// arguments checked together, then the batch, and the media made from it.
int RunConvert(std::vector<const char*>& words, const CommandStreams& io) {
  CLI::App app{ConvertDescription(), "orvan"};
  app.footer(ConvertFooter());
  app.set_version_flag("--version", std::string("orvan ") + ORVAN_VERSION);
  ConvertArguments args;
  AddConvertOptions(app, args);
  MediaArguments media;
  AddMediaOptions(app, media);
  const int parsed = ParseOptions(app, words, io.out, io.err);
  if (parsed >= 0) return parsed;
  args.weights_given = app.count("--weights") > 0;
  args.dither_given = app.count("--dither") > 0;
  if (const int status = AddListedFiles(args, io); status >= 0) return status;
  const std::string problem = ArgumentProblem(args);
  if (!problem.empty()) return UsageError(io.err, problem);
  // An empty list (find that matched nothing) leaves nothing to do.
  if (args.files.empty()) return 0;
  return ConvertWithMedia(
      media,
      MediaBatch{args.files, args.output_dir,
                 args.screen == 10 ? ScreenMode::kScreen10 : ScreenMode::kScreen12, args.bsave,
                 args.json, args.lines > kScreenLines,
                 !args.palette_dots      ? PaletteDots::kNone
                 : args.palette_in_image ? PaletteDots::kInImage
                                         : PaletteDots::kFileBeside},
      io, [&]() { return ConvertFiles(args, io); });
}

int RunCommand(std::vector<const char*>& words, const CommandStreams& io) {
  if (words.size() > 1 && std::string_view(words[1]) == "preview") {
    words.erase(words.begin() + 1);
    return RunPreview(words, io.out, io.err);
  }
  // "convert" is the default command and may be left out; after it, a word
  // "preview" is a file name like any other.
  if (words.size() > 1 && std::string_view(words[1]) == "convert") words.erase(words.begin() + 1);
  return RunConvert(words, io);
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, const CommandStreams& io) {
  int status = 0;
  try {
    std::vector<const char*> words(argv, argv + argc);
    status = RunCommand(words, io);
  } catch (const std::bad_alloc&) {
    io.err << "orvan: " << Tr(kMsgNoMemory) << '\n';
    status = 1;
  }
  // A report that could not be written in full (standard output closed or
  // on a full disk) is a failure the caller must hear of.
  io.out.flush();
  io.err.flush();
  if ((io.out.fail() || io.err.fail()) && status == 0) {
    io.err.clear();
    io.err << "orvan: " << Tr("the report could not be written") << '\n';
    status = 1;
  }
  return status;
}

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::istringstream nothing;
  return RunCommandLine(argc, argv, CommandStreams{nothing, out, err, false});
}

}  // namespace orvan
