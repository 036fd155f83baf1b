// The batch front end: files converted side by side, results in command-line
// order, and the encoder and thread options.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "conversion/status_text.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::Rgb;

int RunOrvan(const std::vector<std::string>& words, std::string* out, std::string* err = nullptr) {
  std::vector<const char*> argv = {"orvan"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  std::ostringstream out_stream;
  std::ostringstream err_stream;
  // With no separate error text asked for, both streams go to one, so that
  // the order across them shows.
  std::ostream& err_target = err != nullptr ? static_cast<std::ostream&>(err_stream) : out_stream;
  const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(), out_stream, err_target);
  *out = out_stream.str();
  if (err != nullptr) *err = err_stream.str();
  return status;
}

std::vector<uint8_t> Picture(int w, int h) {
  return testing::MakeBmp(w, h, [](int y, int x) {
    return Rgb{static_cast<uint8_t>(x * 3 + y), static_cast<uint8_t>(y * 5), static_cast<uint8_t>((x ^ y) * 7)};
  });
}

TEST(BatchCommand, PrintsEveryResultInCommandLineOrder) {
  testing::TempDir dir;
  // The first file is the largest, so the small ones behind it are done first.
  const std::string big = dir.File("big.bmp");
  const std::string small = dir.File("small.bmp");
  const std::string wrong_size = dir.File("wrong.bmp");
  testing::WriteFile(big, Picture(256, 212));
  testing::WriteFile(small, Picture(64, 64));
  testing::WriteFile(wrong_size, Picture(60, 64));
  const std::string missing = dir.File("missing.bmp");
  const std::string not_bmp = dir.File("picture.png");

  std::string printed;
  const int status =
      RunOrvan({"--strict", "--threads", "4", big, missing, small, not_bmp, wrong_size, small}, &printed);
  EXPECT_EQ(status, 1);
  const std::string expected = big + ": " + kMsgFinished + "\n" + missing + ": " + kMsgFileNotFound +
                               "\n" + small + ": " + kMsgFinished + "\n" + not_bmp + ": " +
                               kMsgSpecifyBmp + "\n" + wrong_size + ": " + kMsgCannotConvert + "\n" +
                               small + ": " + kMsgFinished + "\n";
  EXPECT_EQ(printed, expected);
  EXPECT_TRUE(testing::FileExists(dir.File("big.s12")));
  EXPECT_TRUE(testing::FileExists(dir.File("small.s12")));
}

TEST(BatchCommand, SuccessesGoToStandardOutputAndFailuresToStandardError) {
  testing::TempDir dir;
  const std::string good = dir.File("good.bmp");
  testing::WriteFile(good, Picture(64, 64));
  const std::string missing = dir.File("gone.bmp");
  std::string out;
  std::string err;
  EXPECT_EQ(RunOrvan({good, missing, good}, &out, &err), 1);
  EXPECT_EQ(out, good + ": " + kMsgFinished + "\n" + good + ": " + kMsgFinished + "\n");
  EXPECT_EQ(err, missing + ": " + kMsgFileNotFound + "\n");
  EXPECT_EQ(RunOrvan({good, good}, &out, &err), 0);
  EXPECT_EQ(err, "");
}

// Names that lead to one screen image are converted one after the other, as
// a one-by-one batch would: side by side, one would find the image locked by
// the other.
TEST(BatchCommand, FilesWritingOneImageTakeTurns) {
  testing::TempDir dir;
  const std::string path = dir.File("same.bmp");
  testing::WriteFile(path, Picture(128, 64));
  const std::string other_spelling = dir.path() + "/./same.bmp";
  std::vector<std::string> words = {"--threads", "8"};
  for (int i = 0; i < 6; ++i) words.push_back(i % 2 == 0 ? path : other_spelling);
  std::string out;
  std::string err;
  EXPECT_EQ(RunOrvan(words, &out, &err), 0) << err;
  EXPECT_EQ(err, "");
}

TEST(BatchCommand, ReferenceEncoderWritesTheSameFile) {
  testing::TempDir dir;
  const std::string path = dir.File("p.bmp");
  testing::WriteFile(path, Picture(64, 64));
  std::string out;
  ASSERT_EQ(RunOrvan({"--screen", "10", "--encoder", "reference", path}, &out), 0);
  const std::vector<uint8_t> reference = testing::ReadFile(dir.File("p.s10"));
  ASSERT_EQ(RunOrvan({"--screen", "10", "--threads", "3", path}, &out), 0);
  EXPECT_EQ(testing::ReadFile(dir.File("p.s10")), reference);
}

TEST(BatchCommand, RefusesBadEncoderAndThreadValues) {
  testing::TempDir dir;
  const std::string path = dir.File("p.bmp");
  testing::WriteFile(path, Picture(64, 64));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--encoder", "slow", path}, {"--threads", "0", path},
        {"--threads", "-2", path}, {"--threads", "many", path}}) {
    std::string out;
    std::string err;
    EXPECT_EQ(RunOrvan(words, &out, &err), 2) << words[0] << " " << words[1];
    EXPECT_FALSE(testing::FileExists(dir.File("p.s12")));
  }
}

}  // namespace
}  // namespace orvan
