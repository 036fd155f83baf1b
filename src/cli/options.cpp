/*
 * Declares the options of two commands to the CLI11 parser, reads the command line into their
 * argument structs, and refuses combinations that make no sense together. AddConvertOptions or
 * AddPreviewOptions binds each option to a field by reference, so the struct must outlive the
 * parse, and ParseOptions then fills it. ParseOptions and AddListedFiles share one convention: -1
 * means go on, anything else is the exit status to end with. ArgumentProblem judges the filled
 * struct and answers with a text, empty when nothing is wrong. The descriptions go through Tr() as
 * the options are added, so UseMessageLanguage has to run earlier for the help to be translated.
 */
#include "cli/options.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/input_wait.h"
#include "cli/messages.h"
#include "cli/usage.h"
#include "format/screen_format.h"
#include "platform/file_access.h"
#include "preview/preview_image.h"

namespace orvan {
namespace {

// Shared by --halftone and --bsave, so both take the same two words.
const WordTable<bool> kOnOff = {{"on", true}, {"off", false}};

// Turns ParseBackground's success flag and output pointer into the optional that ReadInto works
// with; a text that does not parse gives nullopt, and the half-filled array is dropped.
std::optional<std::array<uint8_t, 3>> ReadBackground(std::string_view text) {
  std::array<uint8_t, 3> rgb{};
  if (!ParseBackground(text, rgb.data())) return std::nullopt;
  return rgb;
}

// An option whose word is read into its typed value by `reader` alone; the
// help names its value TEXT, as it does for any word.
CLI::Option* AddReadOption(CLI::App& app, const std::string& name, const std::string& description,
                           const CLI::Validator& reader) {
  // The callback is empty because `reader` stores the value itself while it runs as a transform.
  // CLI11 therefore knows no type for the option, which is why the type name is set by hand. A
  // caller may still replace it afterwards, as --memory-budget does with SIZE.
  return app.add_option(name, CLI::callback_t{}, description)->type_name("TEXT")->transform(reader);
}

// The help without the options `hidden`. They keep their group: an option in
// none has no name, and its usage error would name none ("orvan: : contain,
// cover or stretch").
class HelpWithout : public CLI::Formatter {
 public:
  // Takes the names by value and moves them in, so the formatter owns its list and can outlive the
  // caller's.
  explicit HelpWithout(std::vector<std::string> hidden) : hidden_(std::move(hidden)) {}

  // An empty string adds nothing to the help, while the option itself stays registered and is
  // still parsed. Only the help text changes.
  std::string make_option(const CLI::Option* option, bool is_positional) const override {
    // For an option with a long name this is the first long name with its dashes, so a hidden
    // entry must be spelled "--fit"; "fit" or a one-letter form of the same option would not
    // match.
    const std::string name = option->get_name();
    if (std::find(hidden_.begin(), hidden_.end(), name) != hidden_.end()) return {};
    return CLI::Formatter::make_option(option, is_positional);
  }

 private:
  // Compared as whole names, dashes included.
  std::vector<std::string> hidden_;
};

// Adds a number limited to the range's low and high ends, whose default is the range's neutral
// value.
CLI::Option* AddNumberOption(CLI::App& app, const std::string& name, double& value,
                             const AdjustmentRange& range, const std::string& description) {
  // Unlike default_str, which only sets what the help shows, default_val also converts the number
  // and stores it. `value` is thus overwritten with the neutral value as soon as the option is
  // added, whatever it held before.
  return app.add_option(name, value, description)
      ->check(NumberFrom(range.low, range.high))
      ->default_val(range.neutral);
}

// The picture's adjustments, made on the picture as fitted, the padding
// included, before it is encoded.
void AddAdjustmentOptions(CLI::App& app, Adjustments& adjustments) {
  // Each limit is written twice, in the range constant that is enforced and in the help text. A
  // changed range needs its sentence changed too, and with it the translations, since the sentence
  // is the message id.
  AddNumberOption(app, "--brightness", adjustments.brightness, kBrightnessRange,
                  Tr("adjust: added to every colour, -1 (all black) to 1 (all white)"));
  AddNumberOption(app, "--contrast", adjustments.contrast, kContrastRange,
                  Tr("adjust: the spread around mid-grey, 0 (all grey) to 2"));
  AddNumberOption(app, "--saturation", adjustments.saturation, kSaturationRange,
                  Tr("adjust: the strength of the colours, 0 (greys) to 2"));
  AddNumberOption(app, "--gamma", adjustments.gamma, kGammaRange,
                  Tr("adjust: above 1 brightens the mid-tones, below 1 darkens them, 0.2 to 5"));
  AddNumberOption(app, "--sharpen", adjustments.sharpen, kSharpenRange,
                  Tr("adjust: the strength of the sharpening, 0 (none) to 2"));
}

}  // namespace

// The default_str calls here are help text alone and never touch `args`. An option that is not
// typed leaves its field as ConvertArguments initialised it, so a default has to be changed in
// both places.
void AddConvertOptions(CLI::App& app, ConvertArguments& args) {
  app.add_option("--screen", args.screen,
                 Tr("SCREEN mode of the image: 12 (5-bit Y) or 10 (4-bit Y)"))
      ->check(OneOf({"12", "10"}))
      ->default_str("12");
  AddReadOption(app, "--halftone", Tr("intermediate colours on smooth areas: on or off"),
                ReadWord(args.halftone, kOnOff))
      ->default_str("on");
  AddReadOption(app, "--bsave", Tr("write the 7-byte BSAVE header: on or off"),
                ReadWord(args.bsave, kOnOff))
      ->default_str("on");
  AddReadOption(app, "--encoder",
                Tr("fast (default) or reference (the plain search; same bytes, far slower)"),
                ReadWord<EncoderKind>(args.encoder, {{"fast", EncoderKind::kFast},
                                                     {"reference", EncoderKind::kReference}}))
      ->default_str("fast");
  // Has no default_str because the default is no fixed number; the description tells it instead.
  app.add_option("--threads", args.threads,
                 Tr("threads to use, 1 to 1024 (default: all hardware threads)"))
      ->check(WholeNumber(1, kMaxThreads));
  app.add_flag("--preview", args.preview,
               Tr("also write a PNG preview beside each output (.s12.png)"));
  app.add_option("--scale", args.scale, Tr("enlarge the preview N times in both directions"))
      ->check(WholeNumber(1, kMaxPreviewScale))
      ->default_str("1");
  AddReadOption(app, "--quality",
                Tr("standard: the standard encoder (default); best: least error per dot, with "
                   "diffusion"),
                ReadWord<EncoderQuality>(args.quality, {{"standard", EncoderQuality::kStandard},
                                                        {"best", EncoderQuality::kBest}}))
      ->default_str("standard");
  AddReadOption(app, "--weights", Tr("best: red, green and blue weights of the error, 1..16"),
                ReadInto<ChannelWeights>(args.weights, ParseWeights,
                                         "R,G,B: three whole numbers from 1 to 16"))
      ->default_str("1,1,1");
  app.add_option("--dither", args.dither,
                 Tr("best: strength of the error diffusion, 0 (none) to 1"))
      ->check(NumberFromZeroToOne())
      ->default_str("0.5");
  app.add_flag("--palette-dots", args.palette_dots,
               Tr("best, SCREEN 10: dots may show one of 15 palette colours chosen for the "
                  "picture; "
                  "the "
                  "palette goes into NAME.pal beside the image"));
  app.add_flag("--palette-in-image", args.palette_in_image,
               Tr("with --palette-dots: the image is one BSAVE file from 0000H to FA9FH that holds "
                  "the "
                  "palette in its place, instead of NAME.pal beside it"));
  app.add_flag("--stats", args.stats,
               Tr("print the PSNR of the preview against the source and the weighted error"));
  // The clashes among -q, -v and --json are not declared to the parser. ArgumentProblem refuses -v
  // with either of the others, while -q together with --json passes.
  app.add_flag("-q,--quiet", args.quiet, Tr("print only the files that failed"));
  app.add_flag("-v,--verbose", args.verbose,
               Tr("also print, per file, the sizes in and out, the picture, the encoder and the "
                  "time"));
  app.add_flag("--json", args.json,
               Tr("print one JSON object per file and line (input, output, outcome, message, "
                  "sizes)"));
  app.add_flag("-n,--no-clobber", args.no_clobber,
               Tr("keep every screen image that exists already"));
  // An empty folder would look the same as -o left out, and the images would silently land beside
  // the pictures. NotEmpty stops that, and ParseOptions makes sure that "--output-dir=" reaches
  // this check as an empty value.
  app.add_option("-o,--output-dir", args.output_dir,
                 Tr("write the images into DIR (made when missing) instead of beside each picture; "
                    "- writes the one image to standard output (and the messages to standard "
                    "error)"))
      ->type_name("DIR")
      ->check(NotEmpty(Tr("a folder, or - for standard output (leave -o out for beside each "
                          "picture)")));
  app.add_flag("--strict", args.strict,
               Tr("accept only the exact 24-bit BMPs, as the dialog does; nothing is decoded, "
                  "fitted or adjusted"));
  AddReadOption(app, "--fit",
                Tr("a picture of another size: contain (all of it), cover (fill, crop) or stretch"),
                ReadWord<FitMode>(args.fit, {{"contain", FitMode::kContain},
                                             {"cover", FitMode::kCover},
                                             {"stretch", FitMode::kStretch}}))
      ->default_str("contain");
  app.add_flag("--enlarge", args.enlarge, Tr("also enlarge pictures smaller than the screen"));
  AddReadOption(
      app, "--pixel-aspect",
      Tr("the shape of one dot where you look: square, ntsc (8:7), pal (1.37:1) or W:H"),
      ReadInto<PixelAspect>(args.pixel_aspect, ParsePixelAspect, "square, ntsc, pal or W:H"))
      ->default_str("square");
  app.add_option("--lines", args.lines,
                 Tr("the screen height to fit into: 212 or 192, or 424 or 384 interlaced (two "
                    "images, "
                    "NAME-0 and NAME-1, shown on alternate fields)"))
      ->check(OneOf({"212", "192", "424", "384"}))
      ->default_str("212");
  AddReadOption(
      app, "--background", Tr("RRGGBB: the colour of the padding and under transparent parts"),
      ReadInto<std::array<uint8_t, 3>>(args.background, ReadBackground, "RRGGBB in hexadecimal"))
      ->default_str("000000");
  AddAdjustmentOptions(app, args.adjustments);
  // AddListedFiles and ArgumentProblem take an empty files_from to mean that no list was given, so
  // an empty name must be refused here.
  app.add_option("--files-from", args.files_from,
                 Tr("read more file names from LIST, one a line (- for standard input)"))
      ->type_name("LIST")
      ->check(NotEmpty(Tr("a file, or - for standard input")));
  // The later type_name call wins over the TEXT that AddReadOption sets.
  AddReadOption(app, "--memory-budget",
                Tr("the memory the pictures being converted may take at once, in bytes or with "
                   "K, M or G (default: half of the physical memory)"),
                ReadInto<int64_t>(args.memory_budget, ParseByteSize,
                                  "a size of at least 1M: N, NK, NM or NG"))
      ->type_name("SIZE");
  app.add_flag("-0,--null", args.null_separated,
               Tr("the names of the list are separated by NUL characters (find -print0)"));
  // Not marked required, since the names may come from --files-from instead; ArgumentProblem
  // demands one of the two. The empty type name keeps a type word out of the help.
  app.add_option("FILE", args.files, PicturesRead())->type_name("");
  // A build that decodes no pictures leaves these options out of its help but still accepts them
  // on the command line. The names must match the long names given above exactly.
  if (!kDecodesPictures) {
    app.formatter(std::make_shared<HelpWithout>(std::vector<std::string>{
        "--strict", "--fit", "--enlarge", "--pixel-aspect", "--lines", "--background"}));
  }
}

void AddPreviewOptions(CLI::App& app, PreviewArguments& args) {
  // No default_str here either: the default depends on the file's name, and the description says
  // how.
  app.add_option("--screen", args.screen,
                 Tr("SCREEN mode of the image (default: 10 for .s10, else 12)"))
      ->check(OneOf({"12", "10"}));
  app.add_option("--scale", args.scale, Tr("enlarge the preview N times in both directions"))
      ->check(WholeNumber(1, kMaxPreviewScale))
      ->default_str("1");
  app.add_option("-o,--output", args.output,
                 Tr("the PNG file (default: FILE.png beside the image); - writes it to standard "
                    "output (and the messages to standard error)"))
      ->type_name("OUT.png")
      ->check(NotEmpty(Tr("a PNG file, or - for standard output (leave -o out for FILE.png)")));
  app.add_option("--palette", args.palette,
                 Tr("SCREEN 10: the palette file (NAME.pal) that the palette dots show, in place "
                    "of the one beside the image or in it; default: the power-on palette (a file "
                    "named so is ./default)"))
      ->type_name("FILE")
      ->check(NotEmpty(Tr("a palette file (leave --palette out for NAME.pal beside the image)")));
  // The preview has no list option, so the parser itself can insist on at least one file.
  app.add_option("FILE", args.files, Tr("screen image files, with or without the BSAVE header"))
      ->type_name("")
      ->required();
}

namespace {

// The first word before "--" that looks like an option the app does not
// have, or null. Checked before parsing: the parser would take a file named
// "-x.bmp" for an unknown option and then complain that FILE is missing.
const char* UnknownOption(const CLI::App& app, const std::vector<const char*>& words) {
  // Word 0 is the program's own name.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // Whatever follows "--" is a file name, even when it begins with a dash.
    if (word == "--") return nullptr;
    // A lone "-" stands for standard input or output and is no option, so it is passed over like a
    // plain file name.
    if (word.size() < 2 || word[0] != '-') continue;
    // "--screen=10", and "-oOUT.png" for a one-letter option with its value.
    const bool is_long = word[1] == '-';
    // "--screen=10" is cut at the "=" to "--screen", and "-oOUT.png" after two characters to "-o".
    // A long word without "=" is kept whole, because find gives npos and substr then takes
    // everything. In a run of one-letter flags such as "-qv" only the first letter is looked up
    // here; the rest is left to the parser.
    const std::string name(is_long ? word.substr(0, word.find('=')) : word.substr(0, 2));
    const CLI::Option* option = app.get_option_no_throw(name);
    // Returns the word as typed, with any attached value, so that the message shows what the user
    // wrote.
    if (option == nullptr) return words[i];
    const bool value_attached =
        is_long ? word.find('=') != std::string_view::npos : word.size() > 2;
    // In "--brightness -1" the "-1" is a value; without this step it would be looked up as an
    // option and refused. A value already attached, as in "--scale=2", leaves the next word to be
    // examined on its own.
    if (option->get_type_size() != 0 && !value_attached) ++i;  // the next word is its value
  }
  return nullptr;
}

}  // namespace

// Returns -1 when the words were parsed and the command should go on, 0 after printing help or the
// version, and UsageError's status for a command line that cannot be used.
int ParseOptions(CLI::App& app, std::vector<const char*>& words, std::ostream& out,
                 std::ostream& err) {
  // "/x" is a path on every system, never an option (as it would be on
  // Windows by default).
  app.allow_windows_style_options(false);
  // The order of the handlers matters: CLI11 derives its help and version signals from ParseError,
  // so the general handler placed first would report --help as a usage error.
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
    // Set once "--" has been seen, so that a file named "--x=" after it gets no empty word added
    // behind it.
    bool files_only = false;
    for (const char* word : words) {
      const std::string_view text = word;
      split.push_back(word);
      files_only = files_only || text == "--";
      // "--output-dir= a.bmp" becomes "--output-dir=", "" and "a.bmp": the empty word is taken as
      // the folder and a.bmp stays a picture. The length test leaves a bare "--=" alone.
      if (!files_only && text.size() > 3 && text.starts_with("--") && text.ends_with('=')) {
        split.push_back("");
      }
    }
    app.parse(static_cast<int>(split.size()), split.data());
  } catch (const CLI::CallForHelp&) {
    // Help that was asked for is a result, not an error: it goes to `out` and the status is 0.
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

// Appends the names of the --files-from list to args.files. Returns -1 to go on, also when no list
// was given, or the exit status when the list could not be read to its end; args.files is then
// unchanged.
int AddListedFiles(ConvertArguments& args, const CommandStreams& io) {
  if (args.files_from.empty()) return -1;
  ListRead list = args.files_from == "-" ? ReadStandardList(io.in, io.in_fd, args.null_separated)
                                         : ReadNamedList(args.files_from, args.null_separated);
  // Tested before the error, so an interrupted read is told as a stop and not as a failed read.
  if (list.read.stopped) {
    const int signal_number = StopSignal().load();
    io.err << "orvan: "
           << TrFormat("stopped by signal %s while reading the list; nothing converted",
                       {std::to_string(signal_number)})
           << '\n';
    // The shell's convention for a command ended by a signal: SIGINT, number 2, gives 130.
    return 128 + signal_number;
  }
  if (list.read.error != 0) {
    return UsageError(io.err, args.files_from + ": " + SystemErrorText(list.read.error));
  }
  // Listed names follow those typed on the command line, in the list's order, and duplicates are
  // kept. The names are moved out, as `list` is not used again.
  for (std::string& name : list.names) args.files.push_back(std::move(name));
  return -1;
}

// Tells the first problem found, already translated, or an empty string when the arguments fit
// together. It changes nothing, and when several problems exist the order of the tests decides
// which one is told.
std::string ArgumentProblem(const ConvertArguments& args) {
  // A list counts as files here even if it turned out to hold no names.
  if (args.files.empty() && args.files_from.empty()) return Tr("FILE is required");
  if (args.verbose && (args.quiet || args.json)) return Tr("-v goes with neither -q nor --json");
  if (args.null_separated && args.files_from.empty()) {
    return Tr("-0: separates the names of --files-from; give a list with it");
  }
  if (args.quality != EncoderQuality::kBest) {
    // The standard encoder has neither setting: taking them silently would
    // let a mistyped command look as if it had been obeyed.
    const char* unused = args.weights_given  ? "--weights"
                         : args.dither_given ? "--dither"
                                             : nullptr;
    // One option is named at a time: with both given, --weights is told first. The test is on the
    // option having been given and not on its value, so typing the default weights counts as well.
    if (unused != nullptr) {
      return TrFormat("%s: used by --quality best alone; give --quality best with it", {unused});
    }
  }
  if (args.palette_in_image && !args.palette_dots) {
    return Tr("--palette-in-image: goes with --palette-dots");
  }
  if (args.palette_dots) {
    if (args.quality != EncoderQuality::kBest) {
      return TrFormat("%s: used by --quality best alone; give --quality best with it", {"--palette-"
                                                                                        "dots"});
    }
    // Reached only with --quality best, so a command lacking both is told of the quality first.
    if (args.screen != 10)
      return Tr("--palette-dots: only SCREEN 10 has the attribute bit; give --screen 10 with it");
    // With the palette inside the image there is no second file to place, so standard output will
    // do.
    if (args.output_dir == "-" && !args.palette_in_image) {
      return Tr(
          "--palette-dots: NAME.pal goes beside the image, and -o - has no beside; give "
          "--palette-in-image with it");
    }
  }
  // Looks at the values and not at which options were typed. AddNumberOption stores the neutral
  // value for each adjustment, so a command that names none of them passes.
  if (args.strict && !IsNeutral(args.adjustments)) {
    return Tr("--strict converts the exact BMPs as they are: leave it out to adjust the pictures");
  }
  // Counts the pictures named "-"; the list adds one more when it is read from standard input too.
  // "--files-from - -" gives 1 + 1 = 2 and is refused, as are two pictures named "-".
  const auto from_input = std::count(args.files.begin(), args.files.end(), "-");
  if (from_input + (args.files_from == "-" ? 1 : 0) > 1) {
    return Tr("standard input can be read once: give - as one picture or as the list");
  }
  // A height above kScreenLines means an interlaced frame, which is written as two images.
  if (args.lines > kScreenLines) {
    if (args.strict) {
      return TrFormat(
          "--lines %s: the picture is fitted to an interlaced frame, and --strict fits nothing",
          {std::to_string(args.lines)});
    }
    if (args.output_dir == "-") {
      return TrFormat("--lines %s writes two images; -o - takes one", {std::to_string(args.lines)});
    }
  }
  if (args.output_dir == "-") {
    // Counts the names in args.files at the time of the call, so names from a list count only once
    // AddListedFiles has added them.
    if (args.files.size() > 1) return Tr("-o - writes one image; give one picture with it");
    if (args.preview) return Tr("--preview needs the image in a file; it cannot go with -o -");
  } else if (from_input > 0) {
    // Only a picture named "-" leads here. A list read from standard input is not in from_input
    // and needs no -o -, since its entries bring their own names.
    return Tr("a picture from standard input has no name for its image: give -o - with it");
  }
  return {};
}

}  // namespace orvan
