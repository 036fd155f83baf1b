#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conversion/job.h"
#include "encoder/fast_encoder.h"

namespace orvan {
namespace {

constexpr const char* kUsage =
    "usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off]\n"
    "             [--encoder fast|reference] [--threads N] FILE...";

struct ConvertArguments {
  int screen = 12;
  std::string halftone = "on";
  std::string bsave = "on";
  std::string encoder = "fast";
  int threads = 0;  // 0: all hardware threads
  std::vector<std::string> files;
};

void AddConvertOptions(CLI::App& app, ConvertArguments& args) {
  app.add_option("--screen", args.screen, "SCREEN mode of the image: 12 (5-bit Y) or 10 (4-bit Y)")
      ->check(CLI::IsMember({12, 10}))
      ->default_str("12");
  app.add_option("--halftone", args.halftone, "intermediate colours on smooth areas: on or off")
      ->check(CLI::IsMember({"on", "off"}))
      ->default_str("on");
  app.add_option("--bsave", args.bsave, "write the 7-byte BSAVE header: on or off")
      ->check(CLI::IsMember({"on", "off"}))
      ->default_str("on");
  app.add_option("--encoder", args.encoder,
                 "fast (default) or reference (the plain search; same bytes, far slower)")
      ->check(CLI::IsMember({"fast", "reference"}))
      ->default_str("fast");
  app.add_option("--threads", args.threads, "threads to use (default: all hardware threads)")
      ->check(CLI::PositiveNumber);
  app.add_option("FILE", args.files, "24-bit BMP files; each gives FILE.s12 or FILE.s10 beside it")
      ->required();
}

// The outcome of one file, waiting to be printed in its turn.
struct FileResult {
  bool done = false;
  bool converted = false;
  std::string line;
};

// One file in the workspace of the thread that converts it.
FileResult ConvertOne(Workspace& workspace, const std::string& file, const ConversionOptions& options,
                      const EncoderSettings& encoder) {
  FileResult result;
  try {
    const StatusText text = ConversionJob(workspace, file, options, encoder);
    result.converted = text == kMsgFinished;
    result.line = file + ": " + text;
  } catch (const FileError& e) {
    result.line = file + ": " + e.what();
  }
  return result;
}

// Files are converted side by side, each worker with its own workspace, and
// the results are printed in the order of the command line as soon as each
// one and all before it are done.
int ConvertFiles(const ConvertArguments& args, std::ostream& out, std::ostream& err) {
  const ConversionOptions options =
      MakeConversionOptions(args.screen == 12, args.halftone == "on", args.bsave == "on");
  const int threads = ResolveThreadCount(args.threads);
  const int file_count = static_cast<int>(args.files.size());
  const int workers = std::min(threads, file_count);
  EncoderSettings encoder;
  encoder.kind = args.encoder == "reference" ? EncoderKind::kReference : EncoderKind::kFast;
  encoder.threads = std::max(1, threads / workers);

  std::vector<FileResult> results(args.files.size());
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<int> next_file{0};
  auto work = [&]() {
    auto workspace = std::make_unique<Workspace>();
    for (int i = next_file.fetch_add(1); i < file_count; i = next_file.fetch_add(1)) {
      FileResult result = ConvertOne(*workspace, args.files[i], options, encoder);
      result.done = true;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(result);
      }
      finished.notify_one();
    }
  };

  int status = 0;
  std::vector<std::jthread> pool;
  pool.reserve(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i) pool.emplace_back(work);
  for (int i = 0; i < file_count; ++i) {
    FileResult result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&]() { return results[i].done; });
      result = std::move(results[i]);
    }
    std::ostream& stream = result.converted ? out : err;
    stream << result.line << '\n';
    stream.flush();
    if (!result.converted) status = 1;
  }
  return status;
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::vector<const char*> words(argv, argv + argc);
  // "convert" is the default command and may be left out.
  if (words.size() > 1 && std::string_view(words[1]) == "convert") words.erase(words.begin() + 1);

  CLI::App app{"Converts 24-bit BMP pictures into MSX2+ SCREEN 12 / SCREEN 10 (YJK) images.",
               "orvan"};
  app.set_version_flag("--version", std::string("orvan ") + ORVAN_VERSION);
  ConvertArguments args;
  AddConvertOptions(app, args);
  try {
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "orvan: " << e.what() << '\n' << kUsage << "\nTry 'orvan --help' for more.\n";
    return 2;
  }
  return ConvertFiles(args, out, err);
}

}  // namespace orvan
