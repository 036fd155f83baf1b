#include "cli/cli.h"

#include <CLI/CLI.hpp>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#endif
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/fit.h"
#include "analysis/picture_decoder.h"
#include "cli/media_output.h"
#include "cli/messages.h"
#include "cli/outcome_key.h"
#include "cli/file_identity.h"
#include "cli/input_wait.h"
#include "cli/progress.h"
#include "cli/shown_text.h"
#include "cli/stream_conversion.h"
#include "analysis/picture_decoder.h"
#include "analysis/source_image.h"
#include "conversion/job.h"
#include "format/path_text.h"
#include "platform/memory_budget.h"
#include "platform/joining_thread.h"
#include "encoder/best/best_rule.h"
#include "encoder/standard/fast_encoder.h"
#include "output/screen_file.h"
#include "preview/preview_image.h"

namespace orvan {
namespace {

using Clock = std::chrono::steady_clock;
// The keys keep the order they are set in: input and output first.
using Json = nlohmann::ordered_json;

#ifdef _WIN32
// The Windows program decodes no picture (see kWindowsPictures): the options
// that choose how one is decoded and fitted change nothing there. It still
// takes them, so that one script serves both systems, but its help offers
// neither them nor formats it cannot read. Its texts stay as written, since
// it has no catalogs.
constexpr bool kDecodesPictures = false;
#else
constexpr bool kDecodesPictures = true;
#endif

std::string Usage() {
  if (!kDecodesPictures) {
    return "usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off]\n"
           "             [--encoder fast|reference] [--threads N] [--preview] [--scale N] [--stats]\n"
           "             [-o DIR|-] [-q|-v|--json] [-n] [--files-from LIST [-0]]\n"
           "             [--quality standard|best] [--weights R,G,B] [--dither STRENGTH] FILE...\n"
           "       orvan preview [--screen 12|10] [--scale N] [-o OUT.png] FILE...";
  }
  return Tr("usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off]\n"
            "             [--encoder fast|reference] [--threads N] [--preview] [--scale N] [--stats]\n"
            "             [-o DIR|-] [--strict] [--fit contain|cover|stretch] [--enlarge]\n"
            "             [--pixel-aspect square|ntsc|pal|W:H] [--lines 212|192] [--background RRGGBB]\n"
            "             [-q|-v|--json] [-n] [--files-from LIST [-0]] [--memory-budget SIZE]\n"
            "             [--quality standard|best] [--weights R,G,B] [--dither STRENGTH] FILE...\n"
            "       orvan preview [--screen 12|10] [--scale N] [-o OUT.png] FILE...");
}

struct ConvertArguments {
  int screen = 12;
  std::string halftone = "on";
  std::string bsave = "on";
  std::string encoder = "fast";
  int threads = 0;  // 0: all hardware threads
  std::string quality = "standard";
  std::string weights = "1,1,1";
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
  std::string files_from;
  bool null_separated = false;
  std::string output_dir;  // a folder for the images, "-" for standard output, or empty: beside each
  bool strict = false;
  std::string fit = "contain";
  bool enlarge = false;
  std::string pixel_aspect = "square";
  int lines = 212;
  std::string background = "000000";
  std::string memory_budget;  // empty: DefaultMemoryBudget()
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

// "R,G,B": three channel weights of the best-quality encoder.
bool ParseWeights(const std::string& text, int32_t weights[3]) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int ch = 0; ch < 3; ++ch) {
    if (ch > 0 && (at == end || *at++ != ',')) return false;
    const auto [stop, error] = std::from_chars(at, end, weights[ch]);
    if (error != std::errc() || weights[ch] < 1 || weights[ch] > kMaxChannelWeight) return false;
    at = stop;
  }
  return at == end;
}

// "SIZE": bytes, or kibibytes, mebibytes or gibibytes with K, M or G; at
// least a mebibyte. Zero when the text is none of these.
int64_t ParseByteSize(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || value <= 0) return 0;
  int shift = 0;
  if (stop != end) {
    if (stop + 1 != end) return 0;
    switch (*stop) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return 0;
    }
  }
  if (value > (int64_t{1} << 50) >> shift) return 0;
  value <<= shift;
  return value >= (int64_t{1} << 20) ? value : 0;
}

// "--dither: a number from 0 to 1".
CLI::Validator NumberFromZeroToOne() {
  return CLI::Validator(
      [](const std::string& word) -> std::string {
        double value = -1;
        const char* end = word.data() + word.size();
        const auto [stop, error] = std::from_chars(word.data(), end, value);
        const bool ok = error == std::errc() && stop == end && value >= 0 && value <= 1;
        return ok ? std::string() : std::string("a number from 0 to 1");
      },
      "");
}

// An option whose value may be anything but empty: an empty name is no
// name, and would silently mean what leaving the option out means.
CLI::Validator NotEmpty(const std::string& allowed) {
  return CLI::Validator(
      [=](const std::string& word) -> std::string { return word.empty() ? allowed : std::string(); }, "");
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

// Each FILE's description: the formats this program reads.
std::string PicturesRead() {
#ifdef _WIN32
  return std::string(kWindowsPictures) + "; each gives FILE.s12 or FILE.s10; - reads one from standard input";
#else
  return Tr("pictures (PNG, JPEG, GIF, WebP, TIFF, BMP); each gives FILE.s12 or FILE.s10; "
            "- reads one from standard input");
#endif
}

void AddConvertOptions(CLI::App& app, ConvertArguments& args) {
  app.add_option("--screen", args.screen, Tr("SCREEN mode of the image: 12 (5-bit Y) or 10 (4-bit Y)"))
      ->check(OneOf({"12", "10"}))
      ->default_str("12");
  app.add_option("--halftone", args.halftone, Tr("intermediate colours on smooth areas: on or off"))
      ->check(OneOf({"on", "off"}))
      ->default_str("on");
  app.add_option("--bsave", args.bsave, Tr("write the 7-byte BSAVE header: on or off"))
      ->check(OneOf({"on", "off"}))
      ->default_str("on");
  app.add_option("--encoder", args.encoder,
                 Tr("fast (default) or reference (the plain search; same bytes, far slower)"))
      ->check(OneOf({"fast", "reference"}))
      ->default_str("fast");
  app.add_option("--threads", args.threads,
                 Tr("threads to use, 1 to 1024 (default: all hardware threads)"))
      ->check(WholeNumber(1, kMaxThreads));
  app.add_flag("--preview", args.preview, Tr("also write a PNG preview beside each output (.s12.png)"));
  app.add_option("--scale", args.scale, Tr("enlarge the preview N times in both directions"))
      ->check(WholeNumber(1, kMaxPreviewScale))
      ->default_str("1");
  app.add_option("--quality", args.quality,
                 Tr("standard: the standard encoder (default); best: least error per dot, with diffusion"))
      ->check(OneOf({"standard", "best"}))
      ->default_str("standard");
  app.add_option("--weights", args.weights, Tr("best: red, green and blue weights of the error, 1..16"))
      ->check([](const std::string& text) {
        int32_t weights[3];
        return ParseWeights(text, weights) ? std::string()
                                           : std::string("R,G,B: three whole numbers from 1 to 16");
      })
      ->default_str("1,1,1");
  app.add_option("--dither", args.dither, Tr("best: strength of the error diffusion, 0 (none) to 1"))
      ->check(NumberFromZeroToOne())
      ->default_str("0.5");
  app.add_flag("--stats", args.stats,
               Tr("print the PSNR of the preview against the source and the weighted error"));
  app.add_flag("-q,--quiet", args.quiet, Tr("print only the files that failed"));
  app.add_flag(
      "-v,--verbose", args.verbose,
      Tr("also print, per file, the sizes in and out, the picture, the encoder and the time"));
  app.add_flag("--json", args.json,
               Tr("print one JSON object per file and line (input, output, outcome, message, sizes)"));
  app.add_flag("-n,--no-clobber", args.no_clobber, Tr("keep every screen image that exists already"));
  app.add_option("-o,--output-dir", args.output_dir,
                 Tr("write the images into DIR (made when missing) instead of beside each picture; "
                    "- writes the one image to standard output (and the messages to standard error)"))
      ->type_name("DIR")
      ->check(NotEmpty(Tr("a folder, or - for standard output (leave -o out for beside each picture)")));
  app.add_flag("--strict", args.strict,
               Tr("accept only the exact 24-bit BMPs, as the dialog does; nothing is decoded or fitted"));
  app.add_option("--fit", args.fit,
                 Tr("a picture of another size: contain (all of it), cover (fill, crop) or stretch"))
      ->check(OneOf({"contain", "cover", "stretch"}))
      ->default_str("contain");
  app.add_flag("--enlarge", args.enlarge, Tr("also enlarge pictures smaller than the screen"));
  app.add_option("--pixel-aspect", args.pixel_aspect,
                 Tr("the shape of one dot where you look: square, ntsc (8:7), pal (1.37:1) or W:H"))
      ->check([](const std::string& text) {
        return ParsePixelAspect(text) ? std::string() : std::string("square, ntsc, pal or W:H");
      })
      ->default_str("square");
  app.add_option("--lines", args.lines, Tr("the screen height to fit into: 212 or 192"))
      ->check(OneOf({"212", "192"}))
      ->default_str("212");
  app.add_option("--background", args.background,
                 Tr("RRGGBB: the colour of the padding and under transparent parts"))
      ->check([](const std::string& text) {
        uint8_t rgb[3];
        return ParseBackground(text, rgb) ? std::string() : std::string("RRGGBB in hexadecimal");
      })
      ->default_str("000000");
  app.add_option(
      "--files-from", args.files_from,
      Tr("read more file names from LIST, one a line (- for standard input)"))
      ->type_name("LIST")
      ->check(NotEmpty(Tr("a file, or - for standard input")));
  app.add_option("--memory-budget", args.memory_budget,
                 Tr("the memory the pictures being converted may take at once, in bytes or with "
                    "K, M or G (default: half of the physical memory)"))
      ->type_name("SIZE")
      ->check([](const std::string& text) {
        return ParseByteSize(text) > 0 ? std::string() : std::string("a size of at least 1M: N, NK, NM or NG");
      });
  app.add_flag("-0,--null", args.null_separated,
               Tr("the names of the list are separated by NUL characters (find -print0)"));
  app.add_option("FILE", args.files, PicturesRead())->type_name("");
  // An empty group leaves an option out of the help.
  if (!kDecodesPictures) {
    for (const char* name : {"--strict", "--fit", "--enlarge", "--pixel-aspect", "--lines", "--background"}) {
      app.get_option(name)->group("");
    }
  }
}

void AddPreviewOptions(CLI::App& app, PreviewArguments& args) {
  app.add_option("--screen", args.screen, Tr("SCREEN mode of the image (default: 10 for .s10, else 12)"))
      ->check(OneOf({"12", "10"}));
  app.add_option("--scale", args.scale, Tr("enlarge the preview N times in both directions"))
      ->check(WholeNumber(1, kMaxPreviewScale))
      ->default_str("1");
  app.add_option("-o,--output", args.output,
                 Tr("the PNG file (default: FILE.png beside the image); - writes it to standard "
                    "output (and the messages to standard error)"))
      ->type_name("OUT.png")
      ->check(NotEmpty(Tr("a PNG file, or - for standard output (leave -o out for FILE.png)")));
  app.add_option("FILE", args.files, Tr("screen image files, with or without the BSAVE header"))
      ->type_name("")
      ->required();
}

// A line of the text report as the terminal gets it (see ShownText); where
// the system separates folders with backslashes, they stay as they are.
std::string Shown(std::string_view text) {
  return ShownText(text, SystemPathRules().separators.find('\\') != std::string_view::npos);
}

// "ABOUT: TEXT", shown.
std::string ShownLine(std::string_view about, std::string_view text) {
  std::string line(about);
  line += ": ";
  line += text;
  return Shown(line);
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

// The JSON value's moves are noexcept; the check takes the invariant assertion
// inside them for a throw.
struct FileResult {  // NOLINT(bugprone-exception-escape)
  bool converted = false;
  bool wrote_image = false;       // the screen image holds this file's picture now
  bool stopped = false;           // a stop signal ended the wait for its picture
  std::vector<OutputLine> lines;  // as printed without -v or --json
  std::string details;            // the -v line
  Json record;                    // the --json object
};

void RequestStop(int signal_number) {
  StopSignal().store(signal_number);
  // A second signal of the same kind ends the process at once.
  std::signal(signal_number, SIG_DFL);
}

// Said when a name from the command line ends in white space: the shell has
// already delimited it, so trimming it would convert another file.
std::string TrailingWhiteSpaceRefusal() {
  return Tr("refused: the name ends in white space (a name given here is never trimmed)");
}

bool EndsInWhiteSpace(const std::string& file) {
  return TrimTrailingWhiteSpace(file).size() != file.size();
}

// One "FILE: text" line of the file's result.
void AddLine(FileResult& result, bool error, const std::string& file, const std::string& text) {
  result.lines.push_back({error, file + ": " + text});
}

// What was done to a picture that was not taken as it is.
std::string DescribeFit(const ConversionReport& report) {
  const auto size = [](int32_t w, int32_t h) { return std::to_string(w) + "×" + std::to_string(h); };
  if (!report.fitted) {
    return TrFormat("decoded at its own size %s", {size(report.source_w, report.source_h)});
  }
  if (report.fitted_w == report.source_w && report.fitted_h == report.source_h) {
    return TrFormat("placed %s in the middle of the %s screen",
                    {size(report.source_w, report.source_h), size(report.w, report.h)});
  }
  return TrFormat("fitted %s → %s on the %s screen",
                  {size(report.source_w, report.source_h), size(report.fitted_w, report.fitted_h),
                   size(report.w, report.h)});
}

std::string TranslatedResult(const StatusText& text);

// Writes the preview and gives the figures of one finished conversion, from
// the pixels and the lines the job kept (or the figures the stream
// conversion measured); false when one of them could not be made.
bool WritePreviewAndFigures(const ConvertArguments& args, const std::string& file, ScreenMode screen_mode,
                            const ConversionReport& report, const double* measured_psnr,
                            FileResult& result) {
  if (!args.preview && !args.stats) return true;
  RgbPicture shown;
  if (!report.screen_lines.empty()) DecodeScreenLines(report.screen_lines.data(), report.h, screen_mode, &shown);
  bool ok = true;
  if (args.preview) {
    const std::string png = PreviewPngName(report.output_path);
    const PreviewResult written =
        WritePng(args.scale == 1 ? shown : ScalePicture(shown, args.scale), png);
    if (written.error == PreviewError::kNone) {
      AddLine(result, false, file, TrFormat("preview %s", {png}));
      result.record["preview"] = png;
    } else {
      const std::string text = TranslatedResult(MessageOf(written));
      AddLine(result, true, png, text);
      result.record["preview_error"] = text;
      ok = false;
    }
  }
  if (args.stats) {
    // Against the source's own 8-bit colours, or a decoded picture as fitted.
    const double psnr = measured_psnr != nullptr
                            ? *measured_psnr
                            : PeakSignalToNoise(RgbPicture{report.w, report.h, report.picture_rgb}, shown);
    AddLine(result, false, file,
            TrFormat("PSNR %s dB, weighted error %s", {FormatPsnr(psnr), std::to_string(report.weighted_error)}));
    // JSON has no infinity: equal pictures give null.
    result.record["psnr"] = std::isinf(psnr) ? Json(nullptr) : Json(psnr);
    result.record["weighted_error"] = report.weighted_error;
  }
  return ok;
}

// What the command knows of each file before it is converted.
struct FilePlan {
  // The last earlier file whose image is this one's, or -1: this one waits
  // for it, and its result tells whose picture the image holds by then.
  int before = -1;
  std::string image;     // the screen image's name, empty when the name is refused
  std::string replaced;  // a file given here that the image or its preview would replace
  std::string replaced_by;  // which of the two that is
};

// Whether two names lead to one file (also through links or another spelling).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const std::filesystem::path ca = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const std::filesystem::path cb = std::filesystem::weakly_canonical(b, error);
  return !error && ca == cb;
}

// Where the image of `path` goes: "-" for standard output, empty for a name
// that is refused before any file is touched.
std::string PlannedImage(const std::string& path, const PictureSettings& picture, ScreenMode screen_mode) {
  if (picture.output_dir == "-") return "-";
  if (EndsInWhiteSpace(path) || (picture.strict && !HasBmpSuffix(path))) return {};
  return PlannedImagePath(path, ConversionOptions{.screen = screen_mode}, picture);
}

// The files given, each under the file it is now and under the place its
// name puts it, with its index: an output that is one of them, by either,
// would destroy it (also a hard link, or a name that is only spelt another
// way).
class GivenFiles {
 public:
  explicit GivenFiles(const std::vector<std::string>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i] == "-") continue;
      const std::string file = FileIdentity(files[i], true);
      if (!file.empty()) keys_.try_emplace("file " + file, static_cast<int>(i));
      keys_.try_emplace("place " + PlaceIdentity(files[i]), static_cast<int>(i));
    }
  }

  // The index of the file given that writing `output` would replace, or -1.
  // An output that is a symbolic link is replaced itself, not its target.
  int Replaced(const std::string& output) const {
    auto it = keys_.find("place " + PlaceIdentity(output));
    if (it != keys_.end()) return it->second;
    const std::string file = FileIdentity(output, false);
    if (file.empty()) return -1;
    it = keys_.find("file " + file);
    return it != keys_.end() ? it->second : -1;
  }

 private:
  std::map<std::string, int> keys_;
};

// A file whose image or preview would be one of the files given is refused.
// Files of one batch that would write one screen image take turns in
// command-line order: once one has written it, a later file of another
// picture is refused, naming it, so that no image silently holds the last of
// several pictures. The images are compared as places (the folder as a
// file, and the name), whatever the spelling.
std::vector<FilePlan> PlanFiles(const std::vector<std::string>& files,
                                const PictureSettings& picture, ScreenMode screen_mode, bool with_preview) {
  std::vector<FilePlan> plans(files.size());
  const GivenFiles given(files);
  std::map<std::string, int> last;
  for (size_t i = 0; i < files.size(); ++i) {
    FilePlan& plan = plans[i];
    plan.image = PlannedImage(files[i], picture, screen_mode);
    if (plan.image.empty() || plan.image == "-") continue;
    std::vector<std::string> outputs = {plan.image};
    if (with_preview) outputs.push_back(PreviewPngName(plan.image));
    for (const std::string& output : outputs) {
      const int replaced = given.Replaced(output);
      if (replaced >= 0 && plan.replaced.empty()) {
        plan.replaced = files[replaced];
        plan.replaced_by = output;
      }
    }
    const auto [it, inserted] = last.try_emplace(PlaceIdentity(plan.image), static_cast<int>(i));
    if (!inserted) plan.before = std::exchange(it->second, static_cast<int>(i));
  }
  return plans;
}

void SetOutcome(FileResult& result, const std::string& key, const std::string& message) {
  result.record["outcome"] = key;
  result.record["message"] = message;
}

// The -v line of a written image; `size_in` is negative when unknown.
std::string Details(const std::string& file, const ConversionReport& report, int64_t size_in,
                    int bsave_header, const EncoderSettings& encoder, double seconds, Json& record) {
  const int32_t size_out = ScreenImageLength(report.h, bsave_header);
  if (size_in >= 0) record["size_in"] = size_in;
  record["size_out"] = size_out;
  record["width"] = report.w;
  record["height"] = report.h;
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  const std::string in = size_in >= 0 ? std::to_string(size_in) : std::string("?");
  const std::string picture = std::to_string(report.w) + " x " + std::to_string(report.h);
  return file + ": " +
         (encoder.kind == EncoderKind::kReference
              ? TrFormat("%s bytes in, %s bytes out, %s dots, reference encoder, %s s",
                         {in, std::to_string(size_out), picture, time})
              : TrFormat("%s bytes in, %s bytes out, %s dots, fast encoder on %s threads, %s s",
                         {in, std::to_string(size_out), picture, std::to_string(encoder.threads),
                          time}));
}

int64_t FileSize(const std::string& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? -1 : static_cast<int64_t>(size);
}

// A failure of the system, in its own words, about the file it names (the
// image after a failed write: the source alone would mislead). A failed
// preview or measure after a written image keeps "written".
FileResult SystemFailure(const std::string& file, const std::string& about, const std::string& text,
                         FileResult result) {
  std::string line = file + ": ";
  if (about != file) line += about + ": ";
  result.lines.push_back({true, line + text});
  if (!result.converted) SetOutcome(result, kOutcomeSystemError, text);
  result.record["error_path"] = about;
  result.record["error"] = text;
  result.converted = false;
  result.record["ok"] = false;
  return result;
}

FileResult NoMemory(const std::string& file) {
  FileResult result;
  const std::string message = Tr(kMsgNoMemory);
  AddLine(result, true, file, message);
  result.record["input"] = file;
  SetOutcome(result, OutcomeKey(Outcome::kNoMemory), message);
  result.record["ok"] = false;
  return result;
}

// The job's text in the user's language; a reason the system gave after it
// ("...: Read-only file system") stays as the system gave it.
std::string TranslatedResult(const StatusText& text) {
  const size_t at = text.find(kReasonSeparator);
  if (at == std::string::npos) return Tr(text);
  return Tr(text.substr(0, at)) + text.substr(at);
}

// Said for every file when the folder of -o could not be made: the folder
// as given, and the folder above it that failed, when it was one of those.
std::string FolderRefusal(const std::string& folder, const FolderResult& made) {
  const std::string reason =
      made.part == folder ? made.reason : made.part + kReasonSeparator + made.reason;
  return TrFormat("cannot create the folder %s", {folder}) + kReasonSeparator + reason;
}

// Why a file longer than any picture's is refused; `length` is negative when
// unknown (standard input).
std::string TooLarge(int64_t length) {
  const std::string limit = std::to_string(kMaxPictureFileLength);
  if (length < 0) {
    return TrFormat("too large: more than the %s bytes (256 MiB) a picture's file may have", {limit});
  }
  return TrFormat("too large: %s bytes, more than the %s bytes (256 MiB) a picture's file may have",
                  {std::to_string(length), limit});
}

// A file refused before anything is read, for `output`.
FileResult Refused(const std::string& file, const char* key, const std::string& text,
                   const std::string& output) {
  FileResult result;
  result.record["input"] = file;
  AddLine(result, true, file, text);
  SetOutcome(result, key, text);
  result.record["output"] = output;
  result.record["ok"] = false;
  return result;
}

// One file in the workspace of the thread that converts it; `owner` is the
// earlier file whose picture its image holds, or -1, and `folder_refusal`
// the line of a batch whose -o folder could not be made.
FileResult ConvertOne(Workspace& workspace, const ConvertArguments& args, const CommandStreams& io,
                      const std::string& file, const FilePlan& plan, int owner,
                      const std::vector<std::string>& files, const ConversionOptions& options,
                      const EncoderSettings& encoder, const PictureSettings& picture,
                      const std::string& folder_refusal) {
  FileResult result;
  result.record["input"] = file;
  if (EndsInWhiteSpace(file)) {
    const std::string text = TrailingWhiteSpaceRefusal();
    AddLine(result, true, file, text);
    SetOutcome(result, kOutcomeNameRefused, text);
    result.record["ok"] = false;
    return result;
  }
  if (!plan.replaced.empty()) {
    return Refused(file, kOutcomeImageIsInput,
                   TrFormat("not converted: its output %s would replace %s, a file given here",
                            {plan.replaced_by, plan.replaced}),
                   plan.image);
  }
  // The same picture under another name writes the same bytes again.
  if (owner >= 0 && !SameFile(files[owner], file)) {
    return Refused(file, kOutcomeSameImage,
                   TrFormat("not converted: %s writes the same image %s", {files[owner], plan.image}),
                   plan.image);
  }
  std::error_code error;
  if (args.no_clobber && !plan.image.empty() && plan.image != "-" &&
      std::filesystem::exists(std::filesystem::symlink_status(plan.image, error))) {
    const std::string text = TrFormat("%s exists; kept as it is", {plan.image});
    AddLine(result, false, file, text);
    SetOutcome(result, kOutcomeKept, text);
    result.record["output"] = plan.image;
    result.converted = true;
    result.record["ok"] = true;
    return result;
  }
  if (!folder_refusal.empty()) {
    // The image cannot be made where it was to go: the job's own outcome.
    AddLine(result, true, file, folder_refusal);
    SetOutcome(result, OutcomeKey(Outcome::kCannotCreate), folder_refusal);
    result.record["output"] = plan.image;
    result.record["ok"] = false;
    return result;
  }
  const Clock::time_point start = Clock::now();
  try {
    StatusText text;
    ConversionReport report;
    int64_t size_in = -1;
    double psnr = 0;
    const double* measured = nullptr;
    if (picture.output_dir != "-") {
      text = ConversionJob(workspace, file, options, encoder, picture, &report);
      if (!report.error_path.empty()) return SystemFailure(file, report.error_path, text, std::move(result));
      if (report.outcome == Outcome::kFinished) size_in = FileSize(file);
    } else {
      const StreamConversion run = ConvertThroughStreams(workspace, file, io.in, io.in_fd, io.out, options,
                                                         encoder, picture, args.stats);
      if (run.stopped) {
        result.stopped = true;
        return result;
      }
      text = run.text;
      report = run.report;
      size_in = run.size_in;
      psnr = run.psnr;
      if (run.measured) measured = &psnr;
    }
    result.converted = report.outcome == Outcome::kFinished;
    result.wrote_image = result.converted;
    const std::string message = TranslatedResult(text);
    AddLine(result, !result.converted, file, message);
    SetOutcome(result, OutcomeKey(report.outcome), message);
    if (!report.output_path.empty()) result.record["output"] = report.output_path;
    // Beyond the picture's checks, only its length refuses a picture unsaid.
    if (report.why.empty() && report.outcome == Outcome::kCannotConvert && !picture.strict) {
      report.why = TooLarge(file == "-" ? -1 : FileSize(file));
    }
    if (!report.why.empty()) {
      AddLine(result, true, file, report.why);
      result.record["why"] = report.why;
    }
    if (result.converted && report.decoded) {
      const std::string fit = DescribeFit(report);
      AddLine(result, false, file, fit);
      result.record["fit"] = fit;
      result.record["source_width"] = report.source_w;
      result.record["source_height"] = report.source_h;
    }
    if (result.converted) {
      result.details =
          Details(file, report, size_in, options.bsave_header, encoder,
                  std::chrono::duration<double>(Clock::now() - start).count(), result.record);
      result.converted = WritePreviewAndFigures(args, file, options.screen, report, measured, result);
    }
  } catch (const FileError& e) {
    // The streams and the preview are this front end's own files.
    return SystemFailure(file, e.path(), e.what(), std::move(result));
  } catch (const std::bad_alloc&) {
    // The image may be written; the preview or the figures found no memory.
    return NoMemory(file);
  }
  result.record["ok"] = result.converted;
  return result;
}

// What converting `file` takes at its peak, from its first bytes: a file
// that cannot be opened or read here costs nothing, and its conversion then
// says why.
int64_t EstimatedPeak(const std::string& file, const PictureSettings& picture) {
  const int64_t length = FileSize(file);
  if (length < 0) return 0;
  // An accepted BMP is converted as it is, never decoded: its bytes and the
  // encoder's copy. It is read whole to tell.
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  std::vector<uint8_t> head(length <= kMaxSourceLength ? static_cast<size_t>(length) : kHeadLength);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0));
  PictureSize size;
  if (picture.strict || (length <= kMaxSourceLength && got == static_cast<size_t>(length) &&
                         AcceptSourceImage(head.data(), static_cast<int32_t>(length), &size))) {
    return 2 * length;
  }
  return EstimateDecodingPeak(head.data(), got, length) + DecoderAddressReserve();
}

// A file that cannot fit in the memory the batch may use, even alone.
FileResult OverTheBudget(const std::string& file, int64_t cost, int64_t room, int64_t budget) {
  FileResult result;
  result.record["input"] = file;
  const std::string text = Tr(kMsgNoMemory);
  AddLine(result, true, file, text);
  SetOutcome(result, OutcomeKey(Outcome::kNoMemory), text);
  const auto megabytes = [](int64_t bytes) { return std::to_string(std::max<int64_t>(bytes, 0) >> 20); };
  const std::string why =
      room < budget
          ? TrFormat("not converted: decoding it takes about %s MB, and the address space has room "
                     "for %s MB",
                     {megabytes(cost), megabytes(room)})
          : TrFormat("not converted: decoding it takes about %s MB, more than the %s MB the batch "
                     "may use (--memory-budget)",
                     {megabytes(cost), megabytes(budget)});
  AddLine(result, true, file, why);
  result.record["why"] = why;
  result.record["ok"] = false;
  return result;
}

// Prints one file's result in the form asked for.
void PrintResult(const ConvertArguments& args, const FileResult& result, std::ostream& out,
                 std::ostream& err) {
  if (args.json) {
    if (args.quiet && result.converted) return;
    // A name that is not UTF-8 is shown with U+FFFD in place of its odd bytes.
    out << result.record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out.flush();
    return;
  }
  for (size_t i = 0; i < result.lines.size(); ++i) {
    const OutputLine& line = result.lines[i];
    if (args.quiet && !line.error) continue;
    std::ostream& stream = line.error ? err : out;
    stream << Shown(line.text) << '\n';
    stream.flush();
    if (i == 0 && args.verbose && !result.details.empty()) {
      out << Shown(result.details) << '\n';
      out.flush();
    }
  }
}

// A new workspace, or null when there is no memory for one.
std::unique_ptr<Workspace> NewWorkspace() {
  try {
    return std::make_unique<Workspace>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// What every file of a batch is converted with, and what is known of each
// file before it is.
struct BatchPlan {
  int64_t memory_budget = 0;
  ConversionOptions options;
  EncoderSettings encoder;
  PictureSettings picture;
  int workers = 1;
  std::vector<FilePlan> files;
  std::string folder_refusal;  // the -o folder could not be made: every file's line
};

// How many files may be converted at once with the descriptors the process
// may still open: each holds up to four (its picture, the image's folder, the
// image it replaces and the new one), and two stay spare (the decoder's
// libraries are opened one at a time as it loads). A low limit (ulimit -n 8)
// failed most of a batch with cannot-open.
int FilesForDescriptors() {
#ifndef _WIN32
  constexpr int kPerFile = 4;
  constexpr int kSpare = 2;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(kPerFile) * kMaxThreads + 256) {
    return kMaxThreads;
  }
  const int most = static_cast<int>(limit.rlim_cur);
  int open = 0;
  for (int fd = 0; fd < most; ++fd) open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return std::max(1, (most - open - kSpare) / kPerFile);
#else
  return kMaxThreads;
#endif
}

BatchPlan PlanBatch(const ConvertArguments& args) {
  BatchPlan plan;
  plan.options = MakeConversionOptions(args.screen == 12, args.halftone == "on", args.bsave == "on");
  plan.memory_budget = args.memory_budget.empty() ? DefaultMemoryBudget() : ParseByteSize(args.memory_budget);
  const int threads = ResolveThreadCount(args.threads);
  plan.workers = std::min({threads, static_cast<int>(args.files.size()), FilesForDescriptors()});
  plan.encoder.kind = args.encoder == "reference" ? EncoderKind::kReference : EncoderKind::kFast;
  plan.encoder.threads = std::max(1, threads / plan.workers);
  if (args.quality == "best") plan.encoder.quality = EncoderQuality::kBest;
  ParseWeights(args.weights, plan.encoder.best.weight);
  plan.encoder.best.dither = DitherFromStrength(args.dither);
  PictureSettings& picture = plan.picture;
  picture.output_dir = args.output_dir;
  picture.keep_pixels = args.preview || args.stats;
  picture.strict = args.strict;
  picture.fit.mode = ParseFitMode(args.fit).value_or(FitMode::kContain);
  picture.fit.enlarge = args.enlarge;
  picture.fit.aspect = ParsePixelAspect(args.pixel_aspect).value_or(PixelAspect{});
  picture.fit.lines = args.lines;
  ParseBackground(args.background, picture.fit.background);
  plan.files = PlanFiles(args.files, picture, plan.options.screen, args.preview);
  return plan;
}

// The results of a batch as the workers hand them in, file by file.
class BatchResults {
 public:
  explicit BatchResults(size_t files)
      : results_(files), done_(files, 0), started_(files, 0), owners_(files, -1) {}

  // `owner`: the file whose picture file i's image holds once it is done, or -1.
  void Put(int i, FileResult result, bool started, int owner) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      results_[i] = std::move(result);
      started_[i] = started ? 1 : 0;
      owners_[i] = owner;
      done_[i] = 1;
      ++done_count_;
    }
    finished_.notify_all();
  }

  // Waits until file i is done and gives the owner it left its image with.
  int OwnerAfter(int i) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&]() { return done_[i] != 0; });
    return owners_[i];
  }

  // Waits until file i is done or more files are done than *shown, and sets
  // *shown to the files done. Once file i is done, hands over its result and
  // returns true; *started tells whether it was converted at all.
  bool TakeOrProgress(int i, int* shown, FileResult* result, bool* started) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&]() { return done_[i] != 0 || done_count_ != *shown; });
    *shown = done_count_;
    if (done_[i] == 0) return false;
    *result = std::move(results_[i]);
    *started = started_[i] != 0;
    return true;
  }

 private:
  std::vector<FileResult> results_;
  std::vector<char> done_;
  std::vector<char> started_;
  std::vector<int> owners_;
  int done_count_ = 0;
  std::mutex mutex_;
  std::condition_variable finished_;
};

// The workers of a batch: each, with its own workspace, takes the next file
// in command-line order, so a file only ever waits for an earlier one, which
// is already being converted. After a stop signal no file is started.
struct BatchWork {
  const ConvertArguments& args;
  const CommandStreams& io;
  const BatchPlan& plan;
  BatchResults& results;
  MemoryBudget& budget;
  std::atomic<int> next_file{0};
  std::atomic<bool> some_worker_has_memory{false};

  // Admitted, with every allocation of this thread's own around it that fails
  // ending the file as no-memory; where even that text finds no memory the
  // file is a failure without a line.
  FileResult AdmittedOrNoMemory(Workspace& workspace, int i, int owner) {
    try {
      return Admitted(workspace, i, owner);
    } catch (const std::bad_alloc&) {
    }
    try {
      return NoMemory(args.files[i]);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }

  // File i, converted once its estimated peak fits in the budget.
  FileResult Admitted(Workspace& workspace, int i, int owner) {
    const std::string& file = args.files[i];
    const int64_t cost = file == "-" ? 0 : EstimatedPeak(file, plan.picture);
    const auto stopped = []() { return StopSignal().load() != 0; };
    switch (budget.Admit(cost, stopped)) {
      case MemoryBudget::Admission::kNeverFits:
        return OverTheBudget(file, cost, budget.RoomAlone(), budget.budget());
      case MemoryBudget::Admission::kStopped: {
        FileResult result;
        result.stopped = true;
        return result;
      }
      case MemoryBudget::Admission::kAdmitted: break;
    }
    struct Release {
      MemoryBudget& budget;
      int64_t cost;
      ~Release() { budget.Release(cost); }
    } release{budget, cost};
    return ConvertOne(workspace, args, io, file, plan.files[i], owner, args.files, plan.options,
                      plan.encoder, plan.picture, plan.folder_refusal);
  }

  void Work() {
    const int file_count = static_cast<int>(args.files.size());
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
      // Also a file that is not started passes the image's owner on, for a
      // later one that was started before the signal.
      const int before = plan.files[i].before;
      int owner = before >= 0 ? results.OwnerAfter(before) : -1;
      const bool start = StopSignal().load() == 0;
      if (start) {
        if (!workspace) workspace = NewWorkspace();
        result = workspace ? AdmittedOrNoMemory(*workspace, i, owner) : NoMemory(args.files[i]);
        if (result.wrote_image) owner = i;
      }
      const bool started = start && !result.stopped;
      results.Put(i, std::move(result), started, owner);
    }
  }
};

// Starts the workers and returns them still running; with one file, or when
// no worker can start, this thread converts the files before it returns.
std::vector<JoiningThread> StartBatch(BatchWork& batch) {
  std::vector<JoiningThread> pool;
  if (batch.args.files.size() > 1) {
    try {
      pool.reserve(static_cast<size_t>(batch.plan.workers));
      for (int i = 0; i < batch.plan.workers; ++i) pool.emplace_back([&batch]() { batch.Work(); });
    } catch (const std::system_error&) {
      // A worker that cannot start leaves its files to those that did.
    } catch (const std::bad_alloc&) {
    }
  }
  if (pool.empty()) batch.Work();
  return pool;
}

// Prints every file's result in command-line order, each as soon as it and
// all before it are done, with the progress line between; returns the exit
// status.
int PrintInOrder(const ConvertArguments& args, const CommandStreams& io, BatchResults& results) {
  const int file_count = static_cast<int>(args.files.size());
  // With the image on standard output, every line goes to standard error.
  std::ostream& out = args.output_dir == "-" ? io.err : io.out;
  ProgressLine progress(io.err, io.err_is_terminal && file_count > 1 && !args.quiet && !args.json,
                        file_count, [] { return TerminalColumns(2); });
  progress.Show(0);
  int status = 0;
  int shown = 0;
  int not_started = 0;
  for (int i = 0; i < file_count; ++i) {
    FileResult result;
    bool started = false;
    // Files finishing out of turn move the progress line on.
    while (!results.TakeOrProgress(i, &shown, &result, &started)) progress.Show(shown);
    if (!started) ++not_started;
    progress.Clear();
    PrintResult(args, result, out, io.err);
    progress.Show(shown);
    if (!result.converted) status = 1;
  }
  progress.Clear();
  if (const int signal_number = StopSignal().load(); signal_number != 0) {
    io.err << "orvan: "
           << TrFormat("stopped by signal %s; %s of %s files not converted",
                       {std::to_string(signal_number), std::to_string(not_started),
                        std::to_string(file_count)})
           << '\n';
    return 128 + signal_number;
  }
  return status;
}


// Files are converted side by side, each worker with its own workspace, and
// the results are printed in the order of the command line as soon as each
// one and all before it are done. After a stop signal no file is started;
// those being converted are finished and reported with the rest.
int ConvertFiles(const ConvertArguments& args, const CommandStreams& io) {
  // The folder of -o is made, with those above it, once and before the
  // batch is planned, so that the images' names are read where they go.
  std::string folder_refusal;
  if (!args.output_dir.empty() && args.output_dir != "-") {
    const FolderResult made = io.disk.MakeFolders(args.output_dir);
    if (!made.ok()) folder_refusal = FolderRefusal(args.output_dir, made);
  }
  BatchPlan plan = PlanBatch(args);
  plan.folder_refusal = std::move(folder_refusal);
  BatchResults results(args.files.size());
  MemoryBudget budget(plan.memory_budget);
  BatchWork batch{args, io, plan, results, budget};
  // The workers are joined on the way out, once everything is printed.
  const std::vector<JoiningThread> workers = StartBatch(batch);
  return PrintInOrder(args, io, results);
}

// The preview of one screen image on standard output, enlarged by `scale`.
PreviewResult WritePreviewToStream(const std::string& file, ScreenMode screen_mode, int scale, std::ostream& out) {
  RgbPicture preview;
  PreviewResult result = LoadScreenPreview(file, screen_mode, &preview);
  if (result.error != PreviewError::kNone) return result;
  std::vector<uint8_t> png;
  result = EncodePng(scale == 1 ? preview : ScalePicture(preview, scale), "-", &png);
  if (result.error != PreviewError::kNone) return result;
  errno = 0;
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  out.flush();
  if (!out) throw FileError("-", errno != 0 ? errno : EIO);
  return result;
}

// With -o - the PNG goes to standard output and every line to standard error.
int PreviewFiles(const PreviewArguments& args, std::ostream& image_out, std::ostream& err) {
  const bool to_stream = args.output == "-";
  std::ostream& out = to_stream ? err : image_out;
  int status = 0;
  const GivenFiles given(args.files);
  for (const std::string& file : args.files) {
    if (const int signal_number = StopSignal().load(); signal_number != 0) {
      out.flush();
      return 128 + signal_number;
    }
    const bool s10 = args.screen != 0 ? args.screen == 10 : HasS10Suffix(file);
    const ScreenMode screen_mode = s10 ? ScreenMode::kScreen10 : ScreenMode::kScreen12;
    const std::string png = args.output.empty() ? PreviewPngName(file) : args.output;
    if (const int replaced = to_stream ? -1 : given.Replaced(png); replaced >= 0) {
      err << ShownLine(file, TrFormat("not written: the PNG %s would replace %s, a file given here",
                                      {png, args.files[replaced]}))
          << '\n';
      status = 1;
      continue;
    }
    try {
      const PreviewResult written = to_stream ? WritePreviewToStream(file, screen_mode, args.scale, image_out)
                                              : WriteScreenPreview(file, screen_mode, args.scale, png);
      if (written.error == PreviewError::kNone) {
        out << ShownLine(file, png) << '\n';
      } else {
        err << ShownLine(written.about, TranslatedResult(MessageOf(written))) << '\n';
        status = 1;
      }
    } catch (const FileError& e) {
      err << ShownLine(e.path(), e.what()) << '\n';
      status = 1;
    } catch (const std::bad_alloc&) {
      err << ShownLine(file, Tr(kMsgNoMemory)) << '\n';
      status = 1;
    }
  }
  out.flush();
  image_out.flush();
  return status;
}

int UsageError(std::ostream& err, const std::string& text) {
  err << "orvan: " << Shown(text) << '\n' << Usage() << '\n' << Tr("Try 'orvan --help' for more.") << '\n';
  return 2;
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
      return UsageError(err, TrFormat("%s: no such option (a file whose name begins with '-' goes "
                                      "after '--': orvan [OPTIONS] -- %s)",
                                      {unknown, unknown}));
    }
    // "--option=" hands the option an empty value, as "--option ''" does;
    // the parser would take the next word for it instead (a picture for the
    // folder of -o).
    std::vector<const char*> split;
    bool files_only = false;
    for (const char* word : words) {
      const std::string_view text = word;
      split.push_back(word);
      files_only = files_only || text == "--";
      if (!files_only && text.size() > 3 && text.starts_with("--") && text.ends_with('=')) {
        split.push_back("");
      }
    }
    app.parse(static_cast<int>(split.size()), split.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << '\n';
    return 0;
  } catch (const CLI::ParseError& e) {
    return UsageError(err, e.what());
  }
  return -1;
}

int RunPreview(std::vector<const char*>& words, std::ostream& out, std::ostream& err) {
  CLI::App app{Tr("Decodes SCREEN 12 / SCREEN 10 images into PNG pictures as the MSX2+ shows them."),
               "orvan preview"};
  PreviewArguments args;
  AddPreviewOptions(app, args);
  const int parsed = Parse(app, words, out, err);
  if (parsed >= 0) return parsed;
  if (!args.output.empty() && args.files.size() > 1) {
    err << "orvan: " << Tr("-o names one PNG file; give one screen image with it") << '\n'
        << Usage() << '\n';
    return 2;
  }
  return PreviewFiles(args, out, err);
}

// The names of the --files-from list after those of the command line;
// returns -1 to go on, else the exit status (with the message printed) when
// the list cannot be read or a stop signal ended the wait for it.
int AddListedFiles(ConvertArguments& args, const CommandStreams& io) {
  if (args.files_from.empty()) return -1;
  ListRead list = args.files_from == "-" ? ReadStandardList(io.in, io.in_fd, args.null_separated)
                                         : ReadNamedList(args.files_from, args.null_separated);
  if (list.read.stopped) {
    const int signal_number = StopSignal().load();
    io.err << "orvan: "
           << TrFormat("stopped by signal %s while reading the list; nothing converted",
                       {std::to_string(signal_number)})
           << '\n';
    return 128 + signal_number;
  }
  if (list.read.error != 0) {
    return UsageError(io.err, args.files_from + ": " + FileError(args.files_from, list.read.error).what());
  }
  for (std::string& name : list.names) args.files.push_back(std::move(name));
  return -1;
}

// What makes the arguments impossible together, or empty.
std::string ArgumentProblem(const ConvertArguments& args) {
  if (args.files.empty() && args.files_from.empty()) return Tr("FILE is required");
  if (args.verbose && (args.quiet || args.json)) return Tr("-v goes with neither -q nor --json");
  if (args.null_separated && args.files_from.empty()) {
    return Tr("-0: separates the names of --files-from; give a list with it");
  }
  if (args.quality != "best") {
    // The standard encoder has neither setting: taking them silently would
    // let a mistyped command look as if it had been obeyed.
    const char* unused = args.weights_given ? "--weights" : args.dither_given ? "--dither" : nullptr;
    if (unused != nullptr) {
      return TrFormat("%s: used by --quality best alone; give --quality best with it", {unused});
    }
  }
  const auto from_input = std::count(args.files.begin(), args.files.end(), "-");
  if (from_input + (args.files_from == "-" ? 1 : 0) > 1) {
    return Tr("standard input can be read once: give - as one picture or as the list");
  }
  if (args.output_dir == "-") {
    if (args.files.size() > 1) return Tr("-o - writes one image; give one picture with it");
    if (args.preview) return Tr("--preview needs the image in a file; it cannot go with -o -");
  } else if (from_input > 0) {
    return Tr("a picture from standard input has no name for its image: give -o - with it");
  }
  return {};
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

int RunCommand(std::vector<const char*>& words, const CommandStreams& io) {
  if (words.size() > 1 && std::string_view(words[1]) == "preview") {
    words.erase(words.begin() + 1);
    return RunPreview(words, io.out, io.err);
  }
  // "convert" is the default command and may be left out; after it, a word
  // "preview" is a file name like any other.
  if (words.size() > 1 && std::string_view(words[1]) == "convert") words.erase(words.begin() + 1);

  CLI::App app{kDecodesPictures
                   ? Tr("Converts pictures (PNG, JPEG, GIF, WebP, TIFF, BMP) into MSX2+ SCREEN 12 / SCREEN 10\n"
                        "(YJK) images, fitted to the screen.")
                   : std::string("Converts 24-bit BMP pictures of up to 256 x 212 dots into MSX2+ SCREEN 12 /\n"
                                 "SCREEN 10 (YJK) images, placed as they are: no other format is read and\n"
                                 "nothing is fitted."),
               "orvan"};
  app.footer(Tr("orvan preview FILE.s12|FILE.s10 [-o OUT.png] decodes a screen image into a PNG;\n"
                "'orvan preview --help' tells more."));
  app.set_version_flag("--version", std::string("orvan ") + ORVAN_VERSION);
  ConvertArguments args;
  AddConvertOptions(app, args);
  MediaArguments media;
  AddMediaOptions(app, media);
  const int parsed = Parse(app, words, io.out, io.err);
  if (parsed >= 0) return parsed;
  args.weights_given = app.count("--weights") > 0;
  args.dither_given = app.count("--dither") > 0;
  if (const int status = AddListedFiles(args, io); status >= 0) return status;
  const std::string problem = ArgumentProblem(args);
  if (!problem.empty()) return UsageError(io.err, problem);
  // An empty list (find that matched nothing) leaves nothing to do.
  if (args.files.empty()) return 0;
  return ConvertWithMedia(media, MediaBatch{args.files, args.output_dir, args.screen == 10 ? ScreenMode::kScreen10 : ScreenMode::kScreen12,
                                            args.bsave == "on", args.json},
                          io, [&]() { return ConvertFiles(args, io); });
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
