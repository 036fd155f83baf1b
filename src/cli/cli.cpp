#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/fit.h"
#include "conversion/job.h"
#include "conversion/joining_thread.h"
#include "encoder/fast_encoder.h"
#include "output/screen_file.h"
#include "preview/preview_image.h"

namespace orvan {
namespace {

constexpr const char* kUsage =
    "usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off]\n"
    "             [--encoder fast|reference] [--threads N] [--preview] [--scale N] [--stats]\n"
    "             [-o DIR] [--strict] [--fit contain|cover|stretch] [--enlarge]\n"
    "             [--pixel-aspect square|ntsc|pal|W:H] [--lines 212|192] [--background RRGGBB]\n"
    "             FILE...\n"
    "       orvan preview [--screen 12|10] [--scale N] [-o OUT.png] FILE...";

struct ConvertArguments {
  int screen = 12;
  std::string halftone = "on";
  std::string bsave = "on";
  std::string encoder = "fast";
  int threads = 0;  // 0: all hardware threads
  bool preview = false;
  bool stats = false;
  int scale = 1;
  std::string output_dir;
  bool strict = false;
  std::string fit = "contain";
  bool enlarge = false;
  std::string pixel_aspect = "square";
  int lines = 212;
  std::string background = "000000";
  std::vector<std::string> files;
};

struct PreviewArguments {
  int screen = 0;  // 0: from the file name
  int scale = 1;
  std::string output;
  std::vector<std::string> files;
};

constexpr int kMaxThreads = 1024;

// Checks an option's word before it is converted, so that every wrong value,
// a word that is no number included, gets one line naming what is allowed:
// "--threads: a whole number from 1 to 1024".
CLI::Validator WholeNumber(int low, int high) {
  const std::string allowed =
      "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [=](const std::string& word) -> std::string {
        int value = 0;
        const char* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        const bool ok = error == std::errc() && stop == end && value >= low && value <= high;
        return ok ? std::string() : allowed;
      },
      "");
}

CLI::Validator OneOf(const std::vector<std::string>& words) {
  std::string allowed;
  for (size_t i = 0; i < words.size(); ++i) {
    allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return CLI::Validator(
      [=](const std::string& word) -> std::string {
        return std::find(words.begin(), words.end(), word) != words.end() ? std::string() : allowed;
      },
      "");
}

void AddConvertOptions(CLI::App& app, ConvertArguments& args) {
  app.add_option("--screen", args.screen, "SCREEN mode of the image: 12 (5-bit Y) or 10 (4-bit Y)")
      ->check(OneOf({"12", "10"}))
      ->default_str("12");
  app.add_option("--halftone", args.halftone, "intermediate colours on smooth areas: on or off")
      ->check(OneOf({"on", "off"}))
      ->default_str("on");
  app.add_option("--bsave", args.bsave, "write the 7-byte BSAVE header: on or off")
      ->check(OneOf({"on", "off"}))
      ->default_str("on");
  app.add_option("--encoder", args.encoder,
                 "fast (default) or reference (the plain search; same bytes, far slower)")
      ->check(OneOf({"fast", "reference"}))
      ->default_str("fast");
  app.add_option("--threads", args.threads, "threads to use, 1 to 1024 (default: all hardware threads)")
      ->check(WholeNumber(1, kMaxThreads));
  app.add_flag("--preview", args.preview, "also write a PNG preview beside each output (.s12.png)");
  app.add_option("--scale", args.scale, "enlarge the preview N times in both directions")
      ->check(WholeNumber(1, kMaxPreviewScale))
      ->default_str("1");
  app.add_flag("--stats", args.stats,
               "print the PSNR of the preview against the source and the weighted error");
  app.add_option("-o,--output-dir", args.output_dir,
                 "write the images into this folder instead of beside each file");
  app.add_flag("--strict", args.strict,
               "accept only the exact 24-bit BMPs, as the dialog does; nothing is decoded or fitted");
  app.add_option("--fit", args.fit,
                 "a picture of another size: contain (all of it), cover (fill, crop) or stretch")
      ->check(OneOf({"contain", "cover", "stretch"}))
      ->default_str("contain");
  app.add_flag("--enlarge", args.enlarge, "also enlarge pictures smaller than the screen");
  app.add_option("--pixel-aspect", args.pixel_aspect,
                 "the shape of one dot where you look: square, ntsc (8:7), pal (1.37:1) or W:H")
      ->check([](const std::string& text) {
        return ParsePixelAspect(text) ? std::string() : std::string("square, ntsc, pal or W:H");
      })
      ->default_str("square");
  app.add_option("--lines", args.lines, "the screen height to fit into: 212 or 192")
      ->check(OneOf({"212", "192"}))
      ->default_str("212");
  app.add_option("--background", args.background,
                 "RRGGBB: the colour of the padding and under transparent parts")
      ->check([](const std::string& text) {
        uint8_t rgb[3];
        return ParseBackground(text, rgb) ? std::string() : std::string("RRGGBB in hexadecimal");
      })
      ->default_str("000000");
  app.add_option("FILE", args.files,
                 "pictures (PNG, JPEG, GIF, WebP, TIFF, BMP); each gives FILE.s12 or FILE.s10")
      ->required();
}

void AddPreviewOptions(CLI::App& app, PreviewArguments& args) {
  app.add_option("--screen", args.screen, "SCREEN mode of the image (default: 10 for .s10, else 12)")
      ->check(OneOf({"12", "10"}));
  app.add_option("--scale", args.scale, "enlarge the preview N times in both directions")
      ->check(WholeNumber(1, kMaxPreviewScale))
      ->default_str("1");
  app.add_option("-o,--output", args.output, "the PNG file (default: FILE.png beside the image)");
  app.add_option("FILE", args.files, "screen image files, with or without the BSAVE header")
      ->required();
}

std::string FormatPsnr(double psnr) {
  if (std::isinf(psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", psnr);
  return text;
}

// The lines of one file, waiting to be printed in its turn.
struct OutputLine {
  bool error;  // standard error, else standard output
  std::string text;
};

struct FileResult {
  bool converted = false;
  std::vector<OutputLine> lines;
};

// The signal that asked the running batch to stop, or 0.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void RequestStop(int signal_number) {
  stop_signal.store(signal_number);
  // A second signal of the same kind ends the process at once.
  std::signal(signal_number, SIG_DFL);
}

// Said when a name from the command line ends in white space: the shell has
// already delimited it, so trimming it would convert another file.
constexpr const char* kTrailingWhiteSpace =
    "refused: the name ends in white space (a name given here is never trimmed)";

// A decoded picture is measured against what the encoder got: the picture
// as fitted to the screen.
StatusText MeasureAgainstPicture(const ConversionReport& report, int is_s10, double* psnr) {
  RgbPicture preview;
  StatusText text = LoadScreenPreview(report.output_path, is_s10, &preview);
  if (!text.empty()) return text;
  *psnr = PeakSignalToNoise(RgbPicture{report.w, report.h, report.picture_rgb}, preview);
  return {};
}

// What was done to a picture that was not taken as it is.
std::string DescribeFit(const ConversionReport& report) {
  const auto size = [](int32_t w, int32_t h) { return std::to_string(w) + "×" + std::to_string(h); };
  if (!report.fitted) return "decoded at its own size " + size(report.source_w, report.source_h);
  if (report.fitted_w == report.source_w && report.fitted_h == report.source_h) {
    return "placed " + size(report.source_w, report.source_h) + " in the middle of the " +
           size(report.w, report.h) + " screen";
  }
  return "fitted " + size(report.source_w, report.source_h) + " → " +
         size(report.fitted_w, report.fitted_h) + " on the " + size(report.w, report.h) + " screen";
}

// The preview and the figures of one finished conversion; false when one of
// them could not be made.
bool ReportConversion(const ConvertArguments& args, const std::string& file, int is_s10,
                      const ConversionReport& report, FileResult& result) {
  bool ok = true;
  if (args.preview) {
    const std::string png = PreviewPngName(report.output_path);
    std::string about;
    const StatusText text = WriteScreenPreview(report.output_path, is_s10, args.scale, png, &about);
    if (text.empty()) {
      result.lines.push_back({false, file + ": preview " + png});
    } else {
      result.lines.push_back({true, about + ": " + text});
      ok = false;
    }
  }
  if (args.stats) {
    double psnr = 0;
    const StatusText text =
        report.decoded ? MeasureAgainstPicture(report, is_s10, &psnr)
                       : MeasureScreenImage(file, report.output_path, is_s10, &psnr);
    if (text.empty()) {
      result.lines.push_back({false, file + ": PSNR " + FormatPsnr(psnr) + " dB, weighted error " +
                                         std::to_string(report.weighted_error)});
    } else {
      result.lines.push_back({true, file + ": " + text});
      ok = false;
    }
  }
  return ok;
}

bool EndsInWhiteSpace(const std::string& file) {
  return TrimTrailingWhiteSpace(file).size() != file.size();
}

// For each file, the last file before it on the command line that writes the
// same screen image, or -1. Such files are converted one after the other, as
// a one-by-one batch would, so that the later one is what stays and neither
// finds the image locked by the other.
std::vector<int> SameImageBefore(const std::vector<std::string>& files, int is_s10,
                                 const PictureSettings& picture) {
  std::vector<int> before(files.size(), -1);
  std::map<std::string, int> last;
  for (size_t i = 0; i < files.size(); ++i) {
    // Refused before any file is touched.
    if (EndsInWhiteSpace(files[i]) || (picture.strict && !HasBmpSuffix(files[i]))) continue;
    std::error_code error;
    const std::filesystem::path image = ScreenImagePath(files[i], is_s10, picture.output_dir);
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

FileResult NoMemory(const std::string& file) {
  FileResult result;
  result.lines.push_back({true, file + ": " + kMsgNoMemory});
  return result;
}

// One file in the workspace of the thread that converts it.
FileResult ConvertOne(Workspace& workspace, const ConvertArguments& args, const std::string& file,
                      const ConversionOptions& options, const EncoderSettings& encoder,
                      const PictureSettings& picture) {
  FileResult result;
  if (EndsInWhiteSpace(file)) {
    result.lines.push_back({true, file + ": " + kTrailingWhiteSpace});
    return result;
  }
  try {
    ConversionReport report;
    const StatusText text = ConversionJob(workspace, file, options, encoder, picture, &report);
    result.converted = text == kMsgFinished;
    result.lines.push_back({!result.converted, file + ": " + text});
    if (!report.why.empty()) result.lines.push_back({true, file + ": " + report.why});
    if (result.converted && report.decoded) result.lines.push_back({false, file + ": " + DescribeFit(report)});
    if (result.converted) {
      result.converted = ReportConversion(args, file, options.is_s10, report, result);
    }
  } catch (const FileError& e) {
    // A write error concerns the output: name it, the source alone would mislead.
    std::string line = file + ": ";
    if (e.path() != file) line += e.path() + ": ";
    result.lines.push_back({true, line + e.what()});
    result.converted = false;
  } catch (const std::bad_alloc&) {
    // The image may be written; the preview or the figures found no memory.
    return NoMemory(file);
  }
  return result;
}

// A new workspace, or null when there is no memory for one.
std::unique_ptr<Workspace> NewWorkspace() {
  try {
    return std::make_unique<Workspace>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Files are converted side by side, each worker with its own workspace, and
// the results are printed in the order of the command line as soon as each
// one and all before it are done. After a stop signal no file is started;
// those being converted are finished and reported with the rest.
int ConvertFiles(const ConvertArguments& args, std::ostream& out, std::ostream& err) {
  const ConversionOptions options =
      MakeConversionOptions(args.screen == 12, args.halftone == "on", args.bsave == "on");
  const int threads = ResolveThreadCount(args.threads);
  const int file_count = static_cast<int>(args.files.size());
  const int workers = std::min(threads, file_count);
  EncoderSettings encoder;
  encoder.kind = args.encoder == "reference" ? EncoderKind::kReference : EncoderKind::kFast;
  encoder.threads = std::max(1, threads / workers);

  PictureSettings picture;
  picture.output_dir = args.output_dir;
  picture.strict = args.strict;
  picture.fit.mode = ParseFitMode(args.fit).value_or(FitMode::kContain);
  picture.fit.enlarge = args.enlarge;
  picture.fit.aspect = ParsePixelAspect(args.pixel_aspect).value_or(PixelAspect{});
  picture.fit.lines = args.lines;
  ParseBackground(args.background, picture.fit.background);
  const std::vector<int> same_image_before = SameImageBefore(args.files, options.is_s10, picture);
  std::vector<FileResult> results(args.files.size());
  std::vector<char> done(args.files.size(), 0);
  std::vector<char> started(args.files.size(), 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<int> next_file{0};
  std::atomic<bool> some_worker_has_memory{false};
  // Files are taken in command-line order, so a file only ever waits for an
  // earlier one, which is already being converted.
  auto work = [&]() {
    std::unique_ptr<Workspace> workspace = NewWorkspace();
    // Without memory for a workspace of its own a worker leaves the files to
    // one that has it; when none has, each file is tried and told so.
    if (workspace) {
      some_worker_has_memory = true;
    } else if (some_worker_has_memory) {
      return;
    }
    for (int i = next_file.fetch_add(1); i < file_count; i = next_file.fetch_add(1)) {
      FileResult result;
      const bool start = stop_signal.load() == 0;
      if (start) {
        if (same_image_before[i] >= 0) {
          std::unique_lock<std::mutex> lock(mutex);
          finished.wait(lock, [&]() { return done[same_image_before[i]] != 0; });
        }
        if (!workspace) workspace = NewWorkspace();
        result = workspace ? ConvertOne(*workspace, args, args.files[i], options, encoder, picture)
                           : NoMemory(args.files[i]);
      }
      {
        const std::lock_guard<std::mutex> lock(mutex);
        results[i] = std::move(result);
        started[i] = start ? 1 : 0;
        done[i] = 1;
      }
      finished.notify_all();
    }
  };

  int status = 0;
  std::vector<JoiningThread> pool;
  if (file_count > 1) {
    try {
      pool.reserve(static_cast<size_t>(workers));
      for (int i = 0; i < workers; ++i) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // A worker that cannot start leaves its files to those that did.
    } catch (const std::bad_alloc&) {
    }
  }
  // One file, or no worker could start: this thread converts them.
  if (pool.empty()) work();
  int not_started = 0;
  for (int i = 0; i < file_count; ++i) {
    FileResult result;
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&]() { return done[i] != 0; });
      result = std::move(results[i]);
      if (started[i] == 0) ++not_started;
    }
    for (const OutputLine& line : result.lines) {
      std::ostream& stream = line.error ? err : out;
      stream << line.text << '\n';
      stream.flush();
    }
    if (!result.converted) status = 1;
  }
  if (const int signal_number = stop_signal.load(); signal_number != 0) {
    err << "orvan: stopped by signal " << signal_number << "; " << not_started << " of "
        << file_count << " files not converted\n";
    return 128 + signal_number;
  }
  return status;
}

int PreviewFiles(const PreviewArguments& args, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const std::string& file : args.files) {
    if (const int signal_number = stop_signal.load(); signal_number != 0) {
      out.flush();
      return 128 + signal_number;
    }
    const int is_s10 = args.screen != 0 ? (args.screen == 10 ? 1 : 0) : (HasS10Suffix(file) ? 1 : 0);
    const std::string png = args.output.empty() ? PreviewPngName(file) : args.output;
    try {
      std::string about;
      const StatusText text = WriteScreenPreview(file, is_s10, args.scale, png, &about);
      if (text.empty()) {
        out << file << ": " << png << '\n';
      } else {
        err << about << ": " << text << '\n';
        status = 1;
      }
    } catch (const FileError& e) {
      err << e.path() << ": " << e.what() << '\n';
      status = 1;
    } catch (const std::bad_alloc&) {
      err << file << ": " << kMsgNoMemory << '\n';
      status = 1;
    }
  }
  out.flush();
  return status;
}

// The first word before "--" that looks like an option the app does not
// have, or null. Checked before parsing: the parser would take a file named
// "-x.bmp" for an unknown option and then complain that FILE is missing.
const char* UnknownOption(const CLI::App& app, const std::vector<const char*>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--") return nullptr;
    if (word.size() < 2 || word[0] != '-') continue;
    // "--screen=10", and "-oOUT.png" for a one-letter option with its value.
    const bool is_long = word[1] == '-';
    const std::string name(is_long ? word.substr(0, word.find('=')) : word.substr(0, 2));
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option == nullptr) return words[i];
    const bool value_attached = is_long ? word.find('=') != std::string_view::npos : word.size() > 2;
    if (option->get_type_size() != 0 && !value_attached) ++i;  // the next word is its value
  }
  return nullptr;
}

// Parses with the app; returns -1 to go on, otherwise the exit status. Every
// usage error is one line naming what is wrong, then the usage.
int Parse(CLI::App& app, std::vector<const char*>& words, std::ostream& out, std::ostream& err) {
  // "/x" is a path on every system, never an option (as it would be on
  // Windows by default).
  app.allow_windows_style_options(false);
  try {
    if (const char* unknown = UnknownOption(app, words); unknown != nullptr) {
      err << "orvan: " << unknown << ": no such option (a file whose name begins with '-' goes "
          << "after '--': orvan [OPTIONS] -- " << unknown << ")\n"
          << kUsage << "\nTry 'orvan --help' for more.\n";
      return 2;
    }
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
  return -1;
}

int RunPreview(std::vector<const char*>& words, std::ostream& out, std::ostream& err) {
  CLI::App app{"Decodes SCREEN 12 / SCREEN 10 images into PNG pictures as the MSX2+ shows them.",
               "orvan preview"};
  PreviewArguments args;
  AddPreviewOptions(app, args);
  const int parsed = Parse(app, words, out, err);
  if (parsed >= 0) return parsed;
  if (!args.output.empty() && args.files.size() > 1) {
    err << "orvan: -o names one PNG file; give one screen image with it\n" << kUsage << '\n';
    return 2;
  }
  return PreviewFiles(args, out, err);
}

}  // namespace

void StopBatchesOnSignals() {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    // A signal ignored by whoever started us (a job started in the
    // background by a shell ignores the terminal's Ctrl-C) stays ignored.
    if (std::signal(signal_number, RequestStop) == SIG_IGN) std::signal(signal_number, SIG_IGN);
  }
}

namespace {

int RunCommand(std::vector<const char*>& words, std::ostream& out, std::ostream& err) {
  if (words.size() > 1 && std::string_view(words[1]) == "preview") {
    words.erase(words.begin() + 1);
    return RunPreview(words, out, err);
  }
  // "convert" is the default command and may be left out; after it, a word
  // "preview" is a file name like any other.
  if (words.size() > 1 && std::string_view(words[1]) == "convert") words.erase(words.begin() + 1);

  CLI::App app{"Converts pictures (PNG, JPEG, GIF, WebP, TIFF, BMP) into MSX2+ SCREEN 12 / SCREEN 10\n"
               "(YJK) images, fitted to the screen.",
               "orvan"};
  app.footer("orvan preview FILE.s12|FILE.s10 [-o OUT.png] decodes a screen image into a PNG;\n"
             "'orvan preview --help' tells more.");
  app.set_version_flag("--version", std::string("orvan ") + ORVAN_VERSION);
  ConvertArguments args;
  AddConvertOptions(app, args);
  const int parsed = Parse(app, words, out, err);
  if (parsed >= 0) return parsed;
  return ConvertFiles(args, out, err);
}

}  // namespace

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  int status = 0;
  try {
    std::vector<const char*> words(argv, argv + argc);
    status = RunCommand(words, out, err);
  } catch (const std::bad_alloc&) {
    err << "orvan: " << kMsgNoMemory << '\n';
    status = 1;
  }
  // A report that could not be written in full (standard output closed or
  // on a full disk) is a failure the caller must hear of.
  out.flush();
  err.flush();
  if ((out.fail() || err.fail()) && status == 0) {
    err.clear();
    err << "orvan: the report could not be written\n";
    status = 1;
  }
  return status;
}

}  // namespace orvan
