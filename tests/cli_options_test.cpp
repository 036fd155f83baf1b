// The option words of `orvan`: each read once into its typed value, and a
// word that cannot be read refused where it is read, naming what is allowed.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/options.h"

namespace orvan {
namespace {

// Checks the option words of the convert command by two routes, each driven by a table of cases.
// Accepted words go through Parsed, which runs the option parser alone and hands back the filled
// ConvertArguments for a predicate to inspect. Refused words go through RunOrvan, which runs the
// whole command in this process and captures its exit status and both streams. Both helpers put
// the program name in front, so the tables hold just the words a user would type after it.
struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

CommandRun RunOrvan(const std::vector<std::string>& words) {
  std::vector<const char*> argv = {"orvan"};
  // The pointers lead into the caller's strings, so words must stay unchanged until the command
  // returns.
  for (const std::string& w : words) argv.push_back(w.c_str());
  std::ostringstream out;
  std::ostringstream err;
  // Unlike main's argv, this array has no null pointer after its last word, so the count alone
  // marks the end.
  const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// The arguments as the convert command's parser leaves them, or the parse's
// exit status when it stops.
ConvertArguments Parsed(const std::vector<std::string>& words, int* status) {
  // ParseOptions is never handed args: the values arrive through what AddConvertOptions sets up on
  // app. The options must therefore be added before the parse, and args must outlive it.
  CLI::App app;
  ConvertArguments args;
  AddConvertOptions(app, args);
  std::vector<const char*> argv = {"orvan"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  // The file name comes last, so that it cannot be taken for the value of an option in the case's
  // words.
  argv.push_back("a.bmp");
  std::ostringstream out;
  std::ostringstream err;
  *status = ParseOptions(app, argv, out, err);
  return args;
}

TEST(OptionWords, EachWordReachesItsTypedValue) {
  const struct {
    std::vector<std::string> words;
    // A predicate rather than a whole expected struct lets a row check just the fields its words
    // concern.
    std::function<bool(const ConvertArguments&)> holds;
  } cases[] = {
      {{},
       [](const ConvertArguments& a) {
         // With no words these are the defaults. A budget of 0 can only mean that none was given,
         // since the word 0 is refused in the next test.
         return a.halftone && a.bsave && a.encoder == EncoderKind::kFast &&
                a.quality == EncoderQuality::kStandard && a.fit == FitMode::kContain &&
                a.pixel_aspect.w == 1 && a.pixel_aspect.h == 1 &&
                a.weights == ChannelWeights{1, 1, 1} &&
                a.background == std::array<uint8_t, 3>{0, 0, 0} && a.memory_budget == 0;
       }},
      {{"--halftone", "off"}, [](const ConvertArguments& a) { return !a.halftone && a.bsave; }},
      {{"--bsave=off"}, [](const ConvertArguments& a) { return a.halftone && !a.bsave; }},
      {{"--halftone", "on", "--bsave", "on"},
       [](const ConvertArguments& a) { return a.halftone && a.bsave; }},
      {{"--encoder", "reference"},
       [](const ConvertArguments& a) { return a.encoder == EncoderKind::kReference; }},
      {{"--quality", "best"},
       [](const ConvertArguments& a) { return a.quality == EncoderQuality::kBest; }},
      {{"--fit", "cover"}, [](const ConvertArguments& a) { return a.fit == FitMode::kCover; }},
      {{"--fit", "stretch"}, [](const ConvertArguments& a) { return a.fit == FitMode::kStretch; }},
      {{"--pixel-aspect", "ntsc"},
       [](const ConvertArguments& a) { return a.pixel_aspect.w == 8 && a.pixel_aspect.h == 7; }},
      {{"--pixel-aspect", "pal"},
       [](const ConvertArguments& a) {
         // The ratio 1.37 is kept as two whole numbers, so it can be compared exactly.
         return a.pixel_aspect.w == 137 && a.pixel_aspect.h == 100;
       }},
      {{"--pixel-aspect=3:1000"},
       [](const ConvertArguments& a) { return a.pixel_aspect.w == 3 && a.pixel_aspect.h == 1000; }},
      {{"--background", "#Ff8001"},
       [](const ConvertArguments& a) {
         // The leading # is optional and the digits may mix cases: Ff is 255, 80 is 128 and 01 is
         // 1, in the order red, green, blue.
         return a.background == std::array<uint8_t, 3>{255, 128, 1};
       }},
      {{"--weights", "1,7,16"},
       [](const ConvertArguments& a) {
         // 1 and 16 are the ends of the allowed range, and three different values would expose
         // swapped channels.
         return a.weights == ChannelWeights{1, 7, 16};
       }},
      {{"--memory-budget", "1M"},
       [](const ConvertArguments& a) { return a.memory_budget == int64_t{1} << 20; }},
      {{"--memory-budget", "3g"},
       [](const ConvertArguments& a) { return a.memory_budget == int64_t{3} << 30; }},
      {{"--memory-budget", "1048577"},
       [](const ConvertArguments& a) { return a.memory_budget == 1048577; }},
      {{}, [](const ConvertArguments& a) { return IsNeutral(a.adjustments); }},
      {{"--brightness=-1", "--contrast", "2", "--saturation", "0", "--gamma", "5", "--sharpen",
        "0.5"},
       [](const ConvertArguments& a) {
         const Adjustments& j = a.adjustments;
         // Each value but sharpen's sits on a limit of its range, which shows that the limits
         // themselves are allowed.
         return j.brightness == -1 && j.contrast == 2 && j.saturation == 0 && j.gamma == 5 &&
                j.sharpen == 0.5;
       }},
      {{"--brightness", "1", "--contrast=0", "--gamma", "0.2", "--sharpen", "2"},
       [](const ConvertArguments& a) {
         const Adjustments& j = a.adjustments;
         // Saturation is not among the words and keeps its neutral 1. 0.2 has no exact binary
         // form, so equality needs the word to be read to the same nearest value as the literal.
         return j.brightness == 1 && j.contrast == 0 && j.saturation == 1 && j.gamma == 0.2 &&
                j.sharpen == 2;
       }},
  };
  for (const auto& c : cases) {
    int status = 0;
    const ConvertArguments args = Parsed(c.words, &status);
    // The defaults rows have no first word, so words[0] may not be read for them.
    const std::string shown = c.words.empty() ? "(defaults)" : c.words[0];
    // -1 means the parse ran to its end without asking for an exit. Otherwise the arguments may be
    // half filled, so the test stops here.
    ASSERT_EQ(status, -1) << shown;
    EXPECT_TRUE(c.holds(args)) << shown;
  }
}

// A word that cannot be read must never fall back to a default, which would
// let a mistyped command look obeyed: it stops the command with its own line.
TEST(OptionWords, AWordThatCannotBeReadIsAUsageErrorNamingWhatIsAllowed) {
  // Case matters, so Cover is refused, and a good first --fit does not excuse a bad second one.
  const std::string fit = "orvan: --fit: contain, cover or stretch";
  const std::string aspect = "orvan: --pixel-aspect: square, ntsc, pal or W:H";
  const std::string background = "orvan: --background: RRGGBB in hexadecimal";
  // 1M is 1048576, so 1048575 is refused by one. 2000000G, about 2.1e15 bytes, would fit an
  // int64_t and is refused too, so there is also an upper bound.
  const std::string budget = "orvan: --memory-budget: a size of at least 1M: N, NK, NM or NG";
  const std::string weights = "orvan: --weights: R,G,B: three whole numbers from 1 to 16";
  const struct {
    std::vector<std::string> words;
    std::string first_line;
  } cases[] = {
      {{"--fit", "sideways"}, fit},
      {{"--fit", "Cover"}, fit},
      {{"--fit="}, fit},
      {{"--fit", "cover", "--fit", "fill"}, fit},
      {{"--pixel-aspect", "0:1"}, aspect},
      {{"--pixel-aspect", "1:1001"}, aspect},
      {{"--pixel-aspect", "8:7:1"}, aspect},
      {{"--pixel-aspect", "wide"}, aspect},
      {{"--pixel-aspect="}, aspect},
      {{"--background", "12345"}, background},
      {{"--background", "#00000g"}, background},
      {{"--background", "red"}, background},
      {{"--background="}, background},
      {{"--weights", "1,1,1,"}, "orvan: --weights: R,G,B: three whole numbers from 1 to 16"},
      {{"--weights="}, "orvan: --weights: R,G,B: three whole numbers from 1 to 16"},
      {{"--halftone", "yes"}, "orvan: --halftone: on or off"},
      {{"--bsave", "1"}, "orvan: --bsave: on or off"},
      {{"--bsave="}, "orvan: --bsave: on or off"},
      {{"--encoder", "Fast"}, "orvan: --encoder: fast or reference"},
      {{"--quality="}, "orvan: --quality: standard or best"},
      {{"--lines", "200"}, "orvan: --lines: 212, 192, 424 or 384"},
      {{"--memory-budget", "0"}, budget},
      {{"--memory-budget", "1K"}, budget},
      {{"--memory-budget", "1048575"}, budget},
      {{"--memory-budget", "2P"}, budget},
      {{"--memory-budget", "1MB"}, budget},
      {{"--memory-budget", "2000000G"}, budget},
      {{"--brightness", "1.01"}, "orvan: --brightness: a number from -1 to 1"},
      {{"--brightness", "-2"}, "orvan: --brightness: a number from -1 to 1"},
      {{"--contrast", "-0.5"}, "orvan: --contrast: a number from 0 to 2"},
      {{"--contrast", "nan"}, "orvan: --contrast: a number from 0 to 2"},
      {{"--saturation", "inf"}, "orvan: --saturation: a number from 0 to 2"},
      {{"--saturation="}, "orvan: --saturation: a number from 0 to 2"},
      {{"--gamma", "0.19"}, "orvan: --gamma: a number from 0.2 to 5"},
      {{"--gamma", "5.5"}, "orvan: --gamma: a number from 0.2 to 5"},
      {{"--gamma", "0,5"}, "orvan: --gamma: a number from 0.2 to 5"},
      {{"--sharpen", "2.01"}, "orvan: --sharpen: a number from 0 to 2"},
      {{"--sharpen", "strong"}, "orvan: --sharpen: a number from 0 to 2"},
      {{"--quality", "better"}, "orvan: --quality: standard or best"},
      {{"--weights", "0,1,1"}, weights},
      {{"--weights", "1,17,1"}, weights},
      {{"--weights", "a,b,c"}, weights},
      {{"--weights", "1,1"}, weights},
      {{"--weights", "1,1,1,"}, weights},
      {{"--dither", "1.5"}, "orvan: --dither: a number from 0 to 1"},
      {{"--dither", "-0.1"}, "orvan: --dither: a number from 0 to 1"},
      {{"--dither", "half"}, "orvan: --dither: a number from 0 to 1"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.words;
    words.push_back("a.bmp");
    const CommandRun run = RunOrvan(words);
    // 2 is the status for usage errors; a file that fails to convert gives 1. Every row here has
    // at least one word, so words[0] is there to name it.
    EXPECT_EQ(run.status, 2) << c.words[0];
    // Only the first line is compared, because usage text may follow it. Without a line break find
    // gives npos and substr takes the whole text.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line) << c.words[0];
    EXPECT_EQ(run.out, "") << c.words[0];
  }
}

}  // namespace
}  // namespace orvan
