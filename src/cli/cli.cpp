#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/job.h"

namespace orvan {
namespace {

constexpr const char* kUsage =
    "usage: orvan [convert] [--screen 12|10] [--halftone on|off] [--bsave on|off] FILE...";

struct ConvertArguments {
  int screen = 12;
  std::string halftone = "on";
  std::string bsave = "on";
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
  app.add_option("FILE", args.files, "24-bit BMP files; each gives FILE.s12 or FILE.s10 beside it")
      ->required();
}

int ConvertFiles(const ConvertArguments& args, std::ostream& out, std::ostream& err) {
  const ConversionOptions options =
      MakeConversionOptions(args.screen == 12, args.halftone == "on", args.bsave == "on");
  auto workspace = std::make_unique<Workspace>();
  int status = 0;
  for (const std::string& file : args.files) {
    try {
      const StatusText text = ConversionJob(*workspace, file, options);
      if (text == kMsgFinished) {
        out << file << ": " << text << '\n';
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
