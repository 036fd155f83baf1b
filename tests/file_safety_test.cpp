// Faults that really happen to the files we read and write: limits, full and
// read-only file systems, refused names and a process killed while writing.
// Every case checks what the caller is told and what is left on disk.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/source_image.h"
#include "cli/cli.h"
#include "conversion/job.h"
#include "job_runner.h"
#include "platform/file_access.h"
#include "platform/file_access_internal.h"
#include "status_text.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::ConvertFileText;
using testing::MakeFlatBmp;
using testing::ReadFile;
using testing::Request;
using testing::TempDir;
using testing::TextOf;
using testing::WriteFile;

const std::vector<uint8_t> kOldBytes(300, 0xA5);

std::vector<uint8_t> NewBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

// The names in a folder, sorted, "." and ".." left out.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// What a call of WriteWholeFile told its caller: the status text, or, for a
// failure of the system part-way, its file and text.
std::string WriteOutcome(const std::vector<uint8_t>& bytes, const std::string& path,
                         const WriteStrategy& strategy = WriteStrategy{}) {
  const Status status =
      WriteWholeFileWith(bytes.data(), static_cast<int32_t>(bytes.size()), path, strategy);
  if (status.system_failure()) return "failed on " + status.path + ": " + status.reason;
  return TextOf(status);
}

// The job's file sink, its new file made as `strategy` says.
class StrategySink final : public ImageSink {
 public:
  explicit StrategySink(const WriteStrategy& strategy) : strategy_(strategy) {}
  std::string Destination(const std::string& planned) const override { return planned; }
  Status Write(const std::string& destination, const uint8_t* data, int32_t count) override {
    return WriteWholeFileWith(data, count, destination, strategy_);
  }

 private:
  WriteStrategy strategy_;
};

// Runs the test's two ways of making the new file: unnamed until the rename
// (where the file system allows it) and named from the start.
class ReplaceTest : public ::testing::TestWithParam<bool> {
 protected:
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& path) const {
    return WriteOutcome(bytes, path, WriteStrategy{GetParam()});
  }
  TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(TempKinds, ReplaceTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Named"; });

TEST_P(ReplaceTest, ReplacesTheFileAndKeepsItsPermissionBits) {
  const std::string out = dir_.File("pic.s12");
  WriteFile(out, kOldBytes);
  ASSERT_EQ(::chmod(out.c_str(), 0604), 0);
  // Root can also keep the owner: give the file to someone else first.
  const bool privileged = ::geteuid() == 0;
  if (privileged) {
    ASSERT_EQ(::chown(out.c_str(), 4321, 4322), 0);
  }
  const auto bytes = NewBytes(16391);
  EXPECT_EQ(Write(bytes, out), "");
  EXPECT_EQ(ReadFile(out), bytes);
  EXPECT_EQ(ModeOf(out) & 07777, 0604u);
  struct stat info {};
  ASSERT_EQ(::stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, privileged ? 4321u : ::geteuid());
  if (privileged) {
    EXPECT_EQ(info.st_gid, 4322u);
  }
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"pic.s12"});
}

TEST_P(ReplaceTest, NewFileGetsTheUsualBitsLessTheUmask) {
  const mode_t old_umask = ::umask(027);
  const auto bytes = NewBytes(100);
  const std::string outcome = Write(bytes, dir_.File("pic.s10"));
  ::umask(old_umask);
  EXPECT_EQ(outcome, "");
  EXPECT_EQ(ReadFile(dir_.File("pic.s10")), bytes);
  EXPECT_EQ(ModeOf(dir_.File("pic.s10")) & 07777, 0640u);
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"pic.s10"});
}

TEST_P(ReplaceTest, SymbolicLinkIsReplacedAndItsTargetLeftAlone) {
  const std::string target = dir_.File("target.s12");
  const std::string link = dir_.File("pic.s12");
  WriteFile(target, kOldBytes);
  ASSERT_EQ(::symlink("target.s12", link.c_str()), 0);
  const auto bytes = NewBytes(5000);
  EXPECT_EQ(Write(bytes, link), "");
  EXPECT_TRUE(S_ISREG(ModeOf(link)));
  EXPECT_EQ(ReadFile(link), bytes);
  EXPECT_EQ(ReadFile(target), kOldBytes);
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"pic.s12", "target.s12"}));
}

// Names that must not be replaced: the caller is told the file cannot be
// created and what was there stays exactly as it was.
TEST_P(ReplaceTest, RefusedNamesStayAsTheyWere) {
  const std::string out = dir_.File("pic.s12");
  struct Case {
    const char* what;
    void (*make)(const std::string& out);
    std::string output;
    std::string told;
  };
  const Case cases[] = {
      {"read-only file",
       [](const std::string& o) {
         WriteFile(o, kOldBytes);
         ASSERT_EQ(::chmod(o.c_str(), 0444), 0);
       },
       out, testing::CannotCreateBecause(EACCES)},
      {"folder",
       [](const std::string& o) {
         ASSERT_EQ(::mkdir(o.c_str(), 0755), 0);
         WriteFile(o + "/inside", kOldBytes);
       },
       out, testing::CannotCreateBecause(EISDIR)},
      {"fifo", [](const std::string& o) { ASSERT_EQ(::mkfifo(o.c_str(), 0644), 0); }, out,
       testing::CannotCreateBecause("not a regular file")},
      {"missing folder", [](const std::string&) {}, dir_.File("no-such-folder/pic.s12"),
       testing::CannotCreateBecause(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out);
    c.make(out);
    const auto before = Entries(dir_.path());
    EXPECT_EQ(Write(NewBytes(16391), c.output), c.told);
    EXPECT_EQ(Entries(dir_.path()), before);
    if (std::string(c.what) == "read-only file") {
      EXPECT_EQ(ReadFile(out), kOldBytes);
      EXPECT_EQ(ModeOf(out) & 07777, 0444u);
    }
    if (std::string(c.what) == "folder") {
      EXPECT_EQ(Entries(out), std::vector<std::string>{"inside"});
      EXPECT_EQ(ReadFile(out + "/inside"), kOldBytes);
    }
    if (std::string(c.what) == "fifo") {
      EXPECT_TRUE(S_ISFIFO(ModeOf(out)));
    }
    ::chmod(out.c_str(), 0755);
  }
}

// Runs `body` in a child process and returns its wait status; `body` reports
// through the pipe whose write end it is given.
int RunChild(void (*body)(int report_fd, const std::string& arg), const std::string& arg,
             std::string* report) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    body(fds[1], arg);
    ::_exit(0);
  }
  ::close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    report->append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

void SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// In a child: no file may grow past 8 KB, and a write that would fails with
// EFBIG instead of ending the process.
void LimitFileSize() {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{8192, 8192};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
}

// The command line under a file-size limit below the image's length, as a
// full disk or a quota shows itself: the write fails with EFBIG.
TEST(WriteFaults, FileSizeLimitKeepsTheOldImageAndTheBatchGoesOn) {
  TempDir dir;
  WriteFile(dir.File("pic.bmp"), MakeFlatBmp(64, 64, {90, 160, 40}));
  WriteFile(dir.File("pic.s12"), kOldBytes);
  std::string report;
  const int status = RunChild(
      [](int fd, const std::string& folder) {
        LimitFileSize();
        const std::string first = folder + "/pic.bmp";
        const std::string second = folder + "/missing.bmp";
        const char* argv[] = {"orvan", first.c_str(), second.c_str()};
        std::ostringstream out, err;
        const int code = RunCommandLine(3, argv, out, err);
        SendAll(fd, err.str());
        ::_exit(code);
      },
      dir.path(), &report);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(report, dir.File("pic.bmp") + ": " + dir.File("pic.s12") + ": " + std::strerror(EFBIG) +
                        "\n" + dir.File("missing.bmp") + ": " + kMsgFileNotFound + "\n");
  EXPECT_EQ(ReadFile(dir.File("pic.s12")), kOldBytes);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"pic.bmp", "pic.s12"}));
}

// The same failure through the job alone: it is an outcome of the run, not
// an exception, and the report names the image it concerns.
TEST(WriteFaults, FileSizeLimitIsAnOutcomeOfTheJob) {
  TempDir dir;
  WriteFile(dir.File("pic.bmp"), MakeFlatBmp(64, 64, {90, 160, 40}));
  std::string report;
  const int status = RunChild(
      [](int fd, const std::string& folder) {
        LimitFileSize();
        auto ws = std::make_unique<Workspace>();
        ConversionReport run;
        const std::string text =
            ConvertFileText(*ws, folder + "/pic.bmp", Request(ConversionOptions{}), &run);
        SendAll(fd,
                std::to_string(static_cast<int>(run.outcome)) + "|" + run.error_path + "|" + text);
        ::_exit(0);
      },
      dir.path(), &report);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(report, std::to_string(static_cast<int>(Outcome::kCannotCreate)) + "|" +
                        dir.File("pic.s12") + "|" + std::strerror(EFBIG));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"pic.bmp"});
}

// A file system of the test's own, in a mount namespace of this process
// only, so that nothing of it is seen outside or outlives the test. Needs
// the privilege to mount (root in CI); without it the caller skips.
class OwnFileSystem {
 public:
  // Returns an empty text on success, otherwise why it is not possible.
  std::string Mount(const std::string& folder, const std::string& options) {
    static std::string namespace_error = [] {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("private mounts: ") + std::strerror(errno);
      }
      return std::string();
    }();
    if (!namespace_error.empty()) return namespace_error;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      return std::string("mount tmpfs: ") + std::strerror(errno);
    }
    folder_ = folder;
    return {};
  }
  std::string MakeReadOnly() {
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0) {
      return std::string("remount read-only: ") + std::strerror(errno);
    }
    return {};
  }
  ~OwnFileSystem() {
    if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }

 private:
  std::string folder_;
};

// A disk that is really full: 32 KiB hold the old image but not a second one.
TEST(WriteFaults, FullDiskKeepsTheOldImage) {
  TempDir dir;
  const std::string disk = dir.File("disk");
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  OwnFileSystem fs;
  const std::string why = fs.Mount(disk, "size=32k,mode=0755");
  if (!why.empty()) GTEST_SKIP() << "cannot make a small file system here (" << why << ")";
  const std::string out = disk + "/pic.s12";
  const auto old_image = NewBytes(16391);
  WriteFile(out, old_image);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    EXPECT_EQ(WriteOutcome(std::vector<uint8_t>(16391, 0x11), out, WriteStrategy{unnamed}),
              "failed on " + out + ": " + std::strerror(ENOSPC));
    EXPECT_EQ(ReadFile(out), old_image);
    EXPECT_EQ(Entries(disk), std::vector<std::string>{"pic.s12"});
  }
}

// A folder nobody may write to: a read-only file system stops root too,
// where permission bits would not.
TEST(WriteFaults, UnwritableFolderKeepsTheOldImage) {
  TempDir dir;
  const std::string folder = dir.File("ro");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  OwnFileSystem fs;
  std::string why = fs.Mount(folder, "size=256k,mode=0755");
  int reason = EROFS;
  if (why.empty()) {
    WriteFile(folder + "/pic.bmp", MakeFlatBmp(64, 64, {200, 30, 30}));
    WriteFile(folder + "/pic.s12", kOldBytes);
    why = fs.MakeReadOnly();
    if (!why.empty()) GTEST_SKIP() << "cannot make the file system read-only (" << why << ")";
  } else if (::geteuid() != 0) {
    // Without the right to mount, the folder's bits stop an ordinary user.
    WriteFile(folder + "/pic.bmp", MakeFlatBmp(64, 64, {200, 30, 30}));
    WriteFile(folder + "/pic.s12", kOldBytes);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    reason = EACCES;
  } else {
    GTEST_SKIP() << "root passes folder permission bits and mounting is not allowed (" << why
                 << ")";
  }
  auto ws = std::make_unique<Workspace>();
  EXPECT_EQ(ConvertFileText(*ws, folder + "/pic.bmp", Request(ConversionOptions{})),
            testing::CannotCreateBecause(reason));
  EXPECT_EQ(ReadFile(folder + "/pic.s12"), kOldBytes);
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"pic.bmp", "pic.s12"}));
  EXPECT_EQ(ws->Registry.count(), 0);
  // The command's line names the source and gives the reason.
  const std::string source = folder + "/pic.bmp";
  const char* argv[] = {"orvan", source.c_str()};
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCommandLine(2, argv, out, err), 1);
  EXPECT_EQ(err.str(), source + ": " + testing::CannotCreateBecause(reason) + "\n");
}

// The folder of -o, made with the folders above it as mkdir -p makes them;
// what stops it is named with the part it stopped at, and nothing is made
// past that part. The unwritable folder is a read-only file system, which
// stops root too, or, for an ordinary user, the folder's permission bits.
TEST(FolderFaults, MissingFoldersAreMadeAndTheFailingPartIsNamed) {
  TempDir dir;
  WriteFile(dir.File("file"), kOldBytes);
  ASSERT_EQ(::symlink("gone", dir.File("dangling").c_str()), 0);
  testing::MakeFolder(dir.File("there"));
  ASSERT_EQ(::symlink("there", dir.File("link").c_str()), 0);
  testing::MakeFolder(dir.File("ro"));
  OwnFileSystem fs;
  std::string unwritable_reason = std::strerror(EROFS);
  std::string why = fs.Mount(dir.File("ro"), "size=64k,mode=0755");
  if (why.empty()) {
    why = fs.MakeReadOnly();
  } else if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0555), 0);
    unwritable_reason = std::strerror(EACCES);
    why.clear();
  }
  struct Case {
    std::string path;
    std::string reason;  // empty: the folder is there afterwards
    std::string part;
  };
  std::vector<Case> cases = {
      {"out", "", ""},
      {"a/b//c/", "", ""},  // nested, a doubled and a trailing slash
      {"there", "", ""},
      {"link/new", "", ""},  // through a link to a folder
      {"file", "a file is in the way", "file"},
      {"file/sub/deeper", "a file is in the way", "file"},
      {"dangling/x", "a file is in the way", "dangling"},
  };
  if (why.empty()) cases.push_back({"ro/x/y", unwritable_reason, "ro/x"});
  const mode_t old_umask = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Status made = MakeFolders(dir.File(c.path));
    EXPECT_EQ(made.reason, c.reason);
    EXPECT_EQ(made.path, c.part.empty() ? "" : dir.File(c.part));
    EXPECT_EQ(made.ok(), c.reason.empty());
    if (made.ok()) {
      EXPECT_TRUE(S_ISDIR(ModeOf(dir.File(c.path))));
    }
  }
  ::umask(old_umask);
  EXPECT_EQ(ModeOf(dir.File("a/b")) & 07777, 0750u) << "the usual bits less the umask";
  EXPECT_EQ(Entries(dir.File("a/b")), std::vector<std::string>{"c"});
  EXPECT_EQ(Entries(dir.File("there")), std::vector<std::string>{"new"});
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"a", "dangling", "file", "link", "out", "ro", "there"}));
  EXPECT_EQ(Entries(dir.File("ro")), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dir.File("file")), kOldBytes);
  if (!why.empty()) GTEST_SKIP() << "no folder here that root may not write to (" << why << ")";
}

// A source path just short of the system's limit (4096 bytes with its end)
// can be read, and its image has a name as long: it is written too, though
// the hidden temporary name beside it is longer still.
TEST(WriteFaults, ImagesOfTheLongestReadablePathsAreWritten) {
  TempDir dir;
  const std::vector<uint8_t> picture = MakeFlatBmp(64, 64, {90, 150, 30});
  auto ws = std::make_unique<Workspace>();
  WriteFile(dir.File("short.bmp"), picture);
  ASSERT_EQ(ConvertFileText(*ws, dir.File("short.bmp"), Request(ConversionOptions{})),
            kMsgFinished);
  const std::vector<uint8_t> expected = ReadFile(dir.File("short.s12"));

  // Folders of 200 bytes, then one that brings the folder to 3890 bytes: the
  // names below have stems of 189 to 200 bytes, short enough for the hidden
  // name to carry them, which makes that name 8 bytes longer than the path.
  constexpr size_t kFolderLength = 3890;
  std::string folder = dir.path();
  while (folder.size() < kFolderLength) {
    folder += '/';
    folder += std::string(std::min<size_t>(200, kFolderLength - folder.size()), 'd');
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder.size();
  }
  for (const size_t length : {4084u, 4088u, 4091u, 4095u}) {
    const std::string stem(length - folder.size() - 5, 'p');
    std::string source = folder;
    source.append("/").append(stem).append(".bmp");
    std::string image = folder;
    image.append("/").append(stem).append(".s12");
    ASSERT_EQ(source.size(), length);
    WriteFile(source, picture);
    for (const bool unnamed : {true, false}) {
      SCOPED_TRACE(std::to_string(length) + (unnamed ? " unnamed" : " named"));
      StrategySink sink(WriteStrategy{unnamed});
      EXPECT_EQ(ConvertFileText(*ws, source, Request(ConversionOptions{}), nullptr, &sink),
                kMsgFinished);
      EXPECT_EQ(ReadFile(image), expected);
      ::unlink(image.c_str());
    }
    EXPECT_EQ(Entries(folder), std::vector<std::string>{stem + ".bmp"});
    ::unlink(source.c_str());
  }
}

TEST(WriteFaults, ReadOnlyOutputThroughTheJob) {
  TempDir dir;
  WriteFile(dir.File("pic.bmp"), MakeFlatBmp(64, 64, {0, 0, 0}));
  WriteFile(dir.File("pic.s12"), kOldBytes);
  ASSERT_EQ(::chmod(dir.File("pic.s12").c_str(), 0444), 0);
  auto ws = std::make_unique<Workspace>();
  EXPECT_EQ(ConvertFileText(*ws, dir.File("pic.bmp"), Request(ConversionOptions{})),
            testing::CannotCreateBecause(EACCES));
  EXPECT_EQ(ReadFile(dir.File("pic.s12")), kOldBytes);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"pic.bmp", "pic.s12"}));
  EXPECT_EQ(ws->Registry.count(), 0);
}

// A writer killed for real (SIGKILL from outside) at each stage of the
// replacement. The old image always survives. An unnamed file vanishes with
// its writer until it gets its temporary name right before the rename; a
// file named from the start stays, empty or whole, as far as it was written.
struct KillCase {
  bool unnamed;
  WriteStage stage;
};

WriteStage g_kill_stage;
int g_kill_fd = -1;

void StopForKill(WriteStage stage) {
  if (stage != g_kill_stage) return;
  const char ready = 1;
  if (::write(g_kill_fd, &ready, 1) != 1) ::_exit(4);
  for (;;) ::pause();
}

// Whether the file system under `folder` makes unnamed files; where it does
// not, the writer names its file from the start.
bool MakesUnnamedFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST(WriteFaults, KilledWriterLeavesTheOldImage) {
  constexpr size_t kLength = 54279;
  const KillCase cases[] = {
      {true, WriteStage::kTempCreated},  {true, WriteStage::kDataWritten},
      {true, WriteStage::kTempNamed},    {false, WriteStage::kTempCreated},
      {false, WriteStage::kDataWritten}, {false, WriteStage::kTempNamed},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(std::string(c.unnamed ? "unnamed" : "named") + " stage " +
                 std::to_string(static_cast<int>(c.stage)));
    TempDir dir;
    const std::string out = dir.File("pic.s12");
    WriteFile(out, kOldBytes);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      g_kill_stage = c.stage;
      g_kill_fd = fds[1];
      const auto bytes = NewBytes(kLength);
      TextOf(WriteWholeFileWith(bytes.data(), static_cast<int32_t>(bytes.size()), out,
                                WriteStrategy{c.unnamed, StopForKill}));
      ::_exit(5);  // the stage was never reached
    }
    ::close(fds[1]);
    char ready = 0;
    const ssize_t got = ::read(fds[0], &ready, 1);
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(got, 1) << "the writer ended before the stage";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(out), kOldBytes);

    const bool unnamed = c.unnamed && MakesUnnamedFiles(dir.path());
    const bool leaves_temp = !unnamed || c.stage == WriteStage::kTempNamed;
    std::vector<std::string> names = Entries(dir.path());
    names.erase(std::remove(names.begin(), names.end(), "pic.s12"), names.end());
    if (!leaves_temp) {
      EXPECT_TRUE(names.empty()) << names.front();
      continue;
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".pic.s12.", 0), 0u) << names[0];
    EXPECT_EQ(names[0].size(), std::string(".pic.s12.XXXXXX.tmp").size()) << names[0];
    const auto left = ReadFile(dir.File(names[0]));
    if (c.stage == WriteStage::kTempCreated) {
      EXPECT_TRUE(left.empty());
    } else {
      EXPECT_EQ(left, NewBytes(kLength));
    }
  }
}

// Reading: what is refused before anything is read, and what never blocks.
TEST(ReadFaults, FilesLongerThanTheLimitAreRefusedUnread) {
  TempDir dir;
  BufferRegistry registry;
  struct Case {
    off_t size;
    int32_t max_length;
    const char* expected;
  };
  const Case cases[] = {
      {10, 10, ""},
      {11, 10, kMsgCannotConvert},
      {kMaxSourceLength, kMaxSourceLength, ""},
      {kMaxSourceLength + 1, kMaxSourceLength, kMsgCannotConvert},
      // Sparse: takes no disk, and would take 5 GB of memory if it were read.
      {off_t{5} << 30, kMaxSourceLength, kMsgCannotConvert},
      {off_t{5} << 30, std::numeric_limits<int32_t>::max(), kMsgCannotConvert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.max_length));
    const std::string path = dir.File("f.bmp");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, c.size), 0);
    ::close(fd);
    uint8_t* block = nullptr;
    int32_t length = -1;
    EXPECT_EQ(TextOf(LoadWholeFile(registry, path, 0, &block, &length, c.max_length)), c.expected);
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(length, c.size);
      EXPECT_EQ(registry.count(), 1);
    } else {
      EXPECT_EQ(block, nullptr);
      EXPECT_EQ(length, -1);
      EXPECT_EQ(registry.count(), 0);
    }
    registry.Request(0);
  }
}

TEST(ReadFaults, TheJobRefusesAFileLongerThanAnyPictureUnread) {
  TempDir dir;
  // A valid 256 x 212 header followed by one byte too many.
  auto bytes = MakeFlatBmp(256, 212, {1, 2, 3});
  bytes.push_back(0);
  WriteFile(dir.File("big.bmp"), bytes);
  auto ws = std::make_unique<Workspace>();
  EXPECT_EQ(ConvertFileText(*ws, dir.File("big.bmp"), Request(ConversionOptions{})),
            kMsgCannotConvert);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"big.bmp"});
  EXPECT_EQ(ws->Registry.count(), 0);
}

// A file that grows after its size was taken: the system's own status files
// say they are empty and then give bytes.
TEST(ReadFaults, AFileThatGrowsGivesAReadError) {
  BufferRegistry registry;
  uint8_t* block = nullptr;
  int32_t length = -1;
  EXPECT_EQ(TextOf(LoadWholeFile(registry, "/proc/self/stat", 0, &block, &length)), kMsgReadError);
  EXPECT_EQ(length, 0);
  registry.Request(0);
}

TEST(ReadFaults, FifoDeviceAndFolderDoNotBlock) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir.File("folder.bmp");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // A blocking open of the FIFO would wait for a writer for ever: fail instead.
  ::alarm(20);
  BufferRegistry registry;
  for (const std::string& path :
       {fifo, folder, std::string("/dev/zero"), std::string("/dev/tty")}) {
    SCOPED_TRACE(path);
    uint8_t* block = nullptr;
    int32_t length = -1;
    const Status status = LoadWholeFile(registry, path, 0, &block, &length);
    EXPECT_EQ(status.outcome, Outcome::kCannotOpen) << MessageOf(status);
    EXPECT_FALSE(status.reason.empty()) << "no reason: " << MessageOf(status);
    EXPECT_EQ(registry.count(), 0);
  }
  ::alarm(0);
}

}  // namespace
}  // namespace orvan
