#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "conversion/job.h"
#include "encoder/fast_encoder.h"
#include "output/screen_file.h"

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
  bool converted = false;
  std::string line;
};

// For each file, the last file before it on the command line that writes the
// same screen image, or -1. Such files are converted one after the other, as
// a one-by-one batch would, so that the later one is what stays and neither
// finds the image locked by the other.
std::vector<int> SameImageBefore(const std::vector<std::string>& files, int is_s10) {
  std::vector<int> before(files.size(), -1);
  std::map<std::string, int> last;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = TrimTrailingWhiteSpace(files[i]);
    if (!HasBmpSuffix(path)) continue;  // refused before any file is touched
    std::error_code error;
    const std::filesystem::path image = MakeScreenImageName(path, is_s10);
    std::filesystem::path key = std::filesystem::weakly_canonical(image, error);
    if (error) key = image.lexically_normal();
    const auto [it, inserted] = last.try_emplace(key.string(), static_cast<int>(i));
    if (!inserted) {
      before[i] = it->second;
      it->second = static_cast<int>(i);
    }
  }
  return before;
}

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

  const std::vector<int> same_image_before = SameImageBefore(args.files, options.is_s10);
  std::vector<FileResult> results(args.files.size());
  std::vector<char> done(args.files.size(), 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<int> next_file{0};
  // Files are taken in command-line order, so a file only ever waits for an
  // earlier one, which is already being converted.
  auto work = [&]() {
    auto workspace = std::make_unique<Workspace>();
    for (int i = next_file.fetch_add(1); i < file_count; i = next_file.fetch_add(1)) {
      if (same_image_before[i] >= 0) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&]() { return done[same_image_before[i]] != 0; });
      }
      FileResult result = ConvertOne(*workspace, args.files[i], options, encoder);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(result);
        done[i] = 1;
      }
      finished.notify_all();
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
      finished.wait(lock, [&]() { return done[i] != 0; });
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
