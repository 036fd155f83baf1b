#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/job.h"
#include "preview/preview_image.h"

namespace orvan {
namespace {

constexpr const char* kUsage =
    "usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off]\n"
    "             [--preview] [--scale N] [--stats] FILE...\n"
    "       orvan preview [--screen 12|10] [--scale N] [-o OUT.png] FILE...";

struct ConvertArguments {
  int screen = 12;
  std::string halftone = "on";
  std::string bsave = "on";
  bool preview = false;
  bool stats = false;
  int scale = 1;
  std::vector<std::string> files;
};

struct PreviewArguments {
  int screen = 0;  // 0: from the file name
  int scale = 1;
  std::string output;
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
  app.add_flag("--preview", args.preview, "also write a PNG preview beside each output (.s12.png)");
  app.add_option("--scale", args.scale, "enlarge the preview N times in both directions")
      ->check(CLI::Range(1, kMaxPreviewScale))
      ->default_str("1");
  app.add_flag("--stats", args.stats,
               "print the PSNR of the preview against the source and the weighted error");
  app.add_option("FILE", args.files, "24-bit BMP files; each gives FILE.s12 or FILE.s10 beside it")
      ->required();
}

void AddPreviewOptions(CLI::App& app, PreviewArguments& args) {
  app.add_option("--screen", args.screen, "SCREEN mode of the image (default: 10 for .s10, else 12)")
      ->check(CLI::IsMember({12, 10}));
  app.add_option("--scale", args.scale, "enlarge the preview N times in both directions")
      ->check(CLI::Range(1, kMaxPreviewScale))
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

// The preview and the figures of one finished conversion; false when one of
// them could not be made.
bool ReportConversion(const ConvertArguments& args, const std::string& file, int is_s10,
                      const ConversionReport& report, std::ostream& out, std::ostream& err) {
  bool ok = true;
  if (args.preview) {
    const std::string png = PreviewPngName(report.output_path);
    const StatusText text = WriteScreenPreview(report.output_path, is_s10, args.scale, png);
    if (text.empty()) {
      out << file << ": preview " << png << '\n';
    } else {
      err << png << ": " << text << '\n';
      ok = false;
    }
  }
  if (args.stats) {
    double psnr = 0;
    const StatusText text =
        MeasureScreenImage(TrimTrailingWhiteSpace(file), report.output_path, is_s10, &psnr);
    if (text.empty()) {
      out << file << ": PSNR " << FormatPsnr(psnr) << " dB, weighted error "
          << report.weighted_error << '\n';
    } else {
      err << file << ": " << text << '\n';
      ok = false;
    }
  }
  return ok;
}

int ConvertFiles(const ConvertArguments& args, std::ostream& out, std::ostream& err) {
  const ConversionOptions options =
      MakeConversionOptions(args.screen == 12, args.halftone == "on", args.bsave == "on");
  auto workspace = std::make_unique<Workspace>();
  int status = 0;
  for (const std::string& file : args.files) {
    try {
      ConversionReport report;
      const StatusText text = ConversionJob(*workspace, file, options, &report);
      if (text == kMsgFinished) {
        out << file << ": " << text << '\n';
        if (!ReportConversion(args, file, options.is_s10, report, out, err)) status = 1;
      } else {
        err << file << ": " << text << '\n';
        status = 1;
      }
    } catch (const FileError& e) {
      // A write error concerns the output: name it, the source alone would mislead.
      err << file << ": ";
      if (e.path() != TrimTrailingWhiteSpace(file)) err << e.path() << ": ";
      err << e.what() << '\n';
      status = 1;
    }
  }
  out.flush();
  return status;
}

int PreviewFiles(const PreviewArguments& args, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const std::string& file : args.files) {
    const int is_s10 = args.screen != 0 ? (args.screen == 10 ? 1 : 0) : (HasS10Suffix(file) ? 1 : 0);
    const std::string png = args.output.empty() ? PreviewPngName(file) : args.output;
    try {
      const StatusText text = WriteScreenPreview(file, is_s10, args.scale, png);
      if (text.empty()) {
        out << file << ": " << png << '\n';
      } else {
        err << file << ": " << text << '\n';
        status = 1;
      }
    } catch (const FileError& e) {
      err << e.path() << ": " << e.what() << '\n';
      status = 1;
    }
  }
  out.flush();
  return status;
}

// Parses with the app; returns -1 to go on, otherwise the exit status.
int Parse(CLI::App& app, std::vector<const char*>& words, std::ostream& out, std::ostream& err) {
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

int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::vector<const char*> words(argv, argv + argc);
  if (words.size() > 1 && std::string_view(words[1]) == "preview") {
    words.erase(words.begin() + 1);
    return RunPreview(words, out, err);
  }
  // "convert" is the default command and may be left out; after it, a word
  // "preview" is a file name like any other.
  if (words.size() > 1 && std::string_view(words[1]) == "convert") words.erase(words.begin() + 1);

  CLI::App app{"Converts 24-bit BMP pictures into MSX2+ SCREEN 12 / SCREEN 10 (YJK) images.",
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

}  // namespace orvan
