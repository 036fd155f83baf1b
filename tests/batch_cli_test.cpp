// The batch front end: files converted side by side, results in command-line
// order, the encoder and thread options, and the folder of -o.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "format/status.h"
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
  const int status =
      RunCommandLine(static_cast<int>(argv.size()), argv.data(), out_stream, err_target);
  *out = out_stream.str();
  if (err != nullptr) *err = err_stream.str();
  return status;
}

std::vector<uint8_t> Picture(int w, int h) {
  return testing::MakeBmp(w, h, [](int y, int x) {
    return Rgb{static_cast<uint8_t>(x * 3 + y), static_cast<uint8_t>(y * 5),
               static_cast<uint8_t>((x ^ y) * 7)};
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
  const int status = RunOrvan(
      {"--strict", "--threads", "4", big, missing, small, not_bmp, wrong_size, small}, &printed);
  EXPECT_EQ(status, 1);
  const std::string expected = big + ": " + kMsgFinished + "\n" + missing + ": " +
                               kMsgFileNotFound + "\n" + small + ": " + kMsgFinished + "\n" +
                               not_bmp + ": " + kMsgSpecifyBmp + "\n" + wrong_size + ": " +
                               kMsgCannotConvert + "\n" + small + ": " + kMsgFinished + "\n";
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
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--encoder", "slow", path},
                                                {"--threads", "0", path},
                                                {"--threads", "-2", path},
                                                {"--threads", "many", path}}) {
    std::string out;
    std::string err;
    EXPECT_EQ(RunOrvan(words, &out, &err), 2) << words[0] << " " << words[1];
    EXPECT_FALSE(testing::FileExists(dir.File("p.s12")));
  }
}

// The system's disk, but a folder given here and everything under it
// cannot be made, as root could not make it in a folder it may not write to.
class RefusingDisk : public Disk {
 public:
  RefusingDisk(std::string refused, std::string reason)
      : refused_(std::move(refused)), reason_(std::move(reason)) {}
  Status MakeFolders(std::string_view path) const override {
    if (path.substr(0, refused_.size()) == refused_)
      return {Outcome::kCannotCreate, reason_, refused_};
    return SystemDisk().MakeFolders(path);
  }

 private:
  std::string refused_;
  std::string reason_;
};

// -o DIR: a folder that is not there is made, with the folders above it, and
// takes the same image as one beside the picture; one that cannot be made
// fails every file with a line that names it (and the part that failed,
// when that is a folder above it).
TEST(BatchCommand, TheOutputFolderIsMadeOrNamedInTheFailure) {
  testing::TempDir dir;
  const std::string a = dir.File("a.bmp");
  const std::string b = dir.File("b.bmp");
  testing::WriteFile(a, Picture(64, 64));
  testing::WriteFile(b, Picture(128, 64));
  testing::WriteFile(dir.File("file"), {1, 2, 3});
  std::string out;
  ASSERT_EQ(RunOrvan({a, b}, &out), 0) << out;
  const RefusingDisk disk(dir.File("locked"), "Permission denied");
  const struct {
    std::string folder;
    std::string folder_made;  // where the images go, empty: nowhere
    std::string failure;      // what each file is told after "FILE: "
  } kCases[] = {
      {dir.File("out"), dir.File("out"), ""},
      {dir.File("x/y/z/"), dir.File("x/y/z"), ""},
      {dir.File("file"), "",
       "cannot create the folder " + dir.File("file") + ": a file is in the way"},
      {dir.File("file/sub/"), "",
       "cannot create the folder " + dir.File("file/sub/") + ": " + dir.File("file") +
           ": a file is in the way"},
      {dir.File("locked/out"), "",
       "cannot create the folder " + dir.File("locked/out") + ": " + dir.File("locked") +
           ": Permission denied"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    std::vector<const char*> argv = {"orvan", "-o", c.folder.c_str(), a.c_str(), b.c_str()};
    std::istringstream in;
    std::ostringstream out_stream;
    std::ostringstream err_stream;
    const int status = RunCommandLine(static_cast<int>(argv.size()), argv.data(),
                                      CommandStreams{in, out_stream, err_stream, false, disk});
    // Each file's line, in their order.
    const auto lines = [&](const std::string& text) {
      std::string both;
      for (const std::string* file : {&a, &b})
        both.append(*file).append(": ").append(text).append("\n");
      return both;
    };
    if (c.failure.empty()) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(err_stream.str(), "");
      EXPECT_EQ(out_stream.str(), lines(kMsgFinished));
      EXPECT_EQ(testing::ReadFile(c.folder_made + "/a.s12"), testing::ReadFile(dir.File("a.s12")));
      EXPECT_EQ(testing::ReadFile(c.folder_made + "/b.s12"), testing::ReadFile(dir.File("b.s12")));
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(out_stream.str(), "");
      EXPECT_EQ(err_stream.str(), lines(c.failure));
    }
  }
  EXPECT_EQ(testing::ReadFile(dir.File("file")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(testing::FileExists(dir.File("locked")));
}

}  // namespace
}  // namespace orvan
