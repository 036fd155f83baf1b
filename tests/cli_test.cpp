#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "conversion/job.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::MakeFlatBmp;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunOrvan(std::vector<std::string> args) {
  args.insert(args.begin(), "orvan");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"convert"}, {"--frobnicate", "a.bmp"}, {"--screen", "11", "a.bmp"}, {"--screen=8", "a.bmp"},
      {"--halftone", "maybe", "a.bmp"}, {"--bsave", "1", "a.bmp"}, {"--screen"},
  };
  for (const auto& args : cases) {
    const Outcome o = RunOrvan(args);
    EXPECT_EQ(o.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(o.err.find("usage: orvan"), std::string::npos);
    EXPECT_EQ(o.out, "");
  }
}

TEST(CommandLine, HelpAndVersion) {
  const Outcome help = RunOrvan({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"--screen", "--halftone", "--bsave", "FILE", "12", "on"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  const Outcome version = RunOrvan({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("orvan ", 0), 0u) << version.out;
}

TEST(CommandLine, EachFileGetsOneLineOnItsStream) {
  TempDir dir;
  WriteFile(dir.File("ok.bmp"), MakeFlatBmp(64, 64, {0, 0, 0}));
  const Outcome o = RunOrvan({"--strict", dir.File("ok.bmp"), dir.File("missing.bmp"), dir.File("x.png")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, dir.File("ok.bmp") + ": 終了しました\n");
  EXPECT_EQ(o.err, dir.File("missing.bmp") + ": ファイルが見つかりません\n" + dir.File("x.png") +
                       ": ＢＭＰファイルを指定して下さい\n");
  EXPECT_EQ(ReadFile(dir.File("ok.s12")).size(), 16391u) << "defaults: SCREEN 12 with the header";
}

TEST(CommandLine, OptionsReachTheJob) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {128, 128, 128}));
  WriteFile(dir.File("b.bmp"), MakeFlatBmp(64, 64, {200, 30, 90}));
  for (const auto& words : {std::vector<std::string>{"--screen", "10", "--halftone", "off", "--bsave", "off"},
                            std::vector<std::string>{"convert", "--screen=10", "--halftone=off", "--bsave=off"}}) {
    std::vector<std::string> args = words;
    args.push_back(dir.File("a.bmp"));
    args.push_back(dir.File("b.bmp"));
    const Outcome o = RunOrvan(args);
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* name : {"a", "b"}) {
      const std::vector<uint8_t> got = ReadFile(dir.File(std::string(name) + ".s10"));
      auto ws = std::make_unique<Workspace>();
      const std::string copy = dir.File(std::string(name) + "-copy.bmp");
      WriteFile(copy, ReadFile(dir.File(std::string(name) + ".bmp")));
      ASSERT_EQ(ConversionJob(*ws, copy, MakeConversionOptions(false, false, false)), kMsgFinished);
      EXPECT_EQ(got, ReadFile(dir.File(std::string(name) + "-copy.s10"))) << name;
      EXPECT_EQ(got.size(), 16384u);
    }
  }
}

TEST(CommandLine, OutputDirectoryTakesTheImages) {
  TempDir dir;
  WriteFile(dir.File("a.bmp"), MakeFlatBmp(64, 64, {1, 2, 3}));
  ASSERT_EQ(::mkdir(dir.File("out").c_str(), 0700), 0);
  for (const char* flag : {"-o", "--output-dir"}) {
    const Outcome o = RunOrvan({flag, dir.File("out"), "--preview", dir.File("a.bmp")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.File("out/a.s12")).size(), 16391u) << flag;
    EXPECT_TRUE(testing::FileExists(dir.File("out/a.s12.png"))) << "the preview goes with the image";
    EXPECT_FALSE(testing::FileExists(dir.File("a.s12")));
  }
}

TEST(CommandLine, TheProgramSeparatesItsStreamsAndExitStatus) {
  TempDir dir;
  WriteFile(dir.File("ok.bmp"), MakeFlatBmp(64, 64, {0, 0, 0}));
  const std::string command = std::string("'") + ORVAN_BINARY + "' '" + dir.File("ok.bmp") + "' '" +
                              dir.File("gone.bmp") + "' >'" + dir.File("out.txt") + "' 2>'" +
                              dir.File("err.txt") + "'";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::vector<uint8_t> out = ReadFile(dir.File("out.txt"));
  const std::vector<uint8_t> err = ReadFile(dir.File("err.txt"));
  EXPECT_EQ(std::string(out.begin(), out.end()), dir.File("ok.bmp") + ": 終了しました\n");
  EXPECT_EQ(std::string(err.begin(), err.end()), dir.File("gone.bmp") + ": ファイルが見つかりません\n");
}

TEST(CommandLine, QualityOptionsReachTheEncoder) {
  TempDir dir;
  const std::string bmp = dir.File("a.bmp");
  WriteFile(bmp, testing::MakeBmp(64, 64, [](int y, int x) {
              return testing::Rgb{static_cast<uint8_t>(4 * x), static_cast<uint8_t>(3 * y),
                                  static_cast<uint8_t>((x * y) % 251)};
            }));
  const std::string copy = dir.File("copy.bmp");
  WriteFile(copy, ReadFile(bmp));
  auto expected = [&](const EncoderSettings& encoder) {
    auto ws = std::make_unique<Workspace>();
    EXPECT_EQ(ConversionJob(*ws, copy, MakeConversionOptions(true, true, true), encoder), kMsgFinished);
    return ReadFile(dir.File("copy.s12"));
  };
  EncoderSettings best;
  best.quality = EncoderQuality::kBest;
  EncoderSettings dither0 = best;
  dither0.best.dither = 0;
  dither0.best.weight[0] = 3;
  dither0.best.weight[1] = 4;
  dither0.best.weight[2] = 2;
  EncoderSettings strong = best;
  strong.best.dither = 256;
  strong.best.weight[0] = 16;
  strong.best.weight[2] = 2;
  const struct {
    std::vector<std::string> options;
    EncoderSettings encoder;
  } cases[] = {
      {{}, EncoderSettings{}},
      {{"--quality", "spec"}, EncoderSettings{}},
      {{"--quality", "best"}, best},
      {{"--quality=best", "--dither", "0", "--weights", "3,4,2"}, dither0},
      {{"--quality", "best", "--dither=1", "--weights=16,1,2"}, strong},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(bmp);
    const Outcome o = RunOrvan(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(dir.File("a.s12")), expected(c.encoder)) << (args.size() > 1 ? args[1] : "");
  }
  const std::vector<std::vector<std::string>> refused = {
      {"--quality", "better"}, {"--weights", "1,1"},   {"--weights", "0,1,1"},
      {"--weights", "1,17,1"}, {"--weights", "a,b,c"}, {"--dither", "1.5"},
      {"--dither", "-0.1"},
  };
  for (std::vector<std::string> args : refused) {
    args.push_back(bmp);
    const Outcome o = RunOrvan(args);
    EXPECT_EQ(o.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(o.err.find("usage: orvan"), std::string::npos);
  }
}

}  // namespace
}  // namespace orvan
