/*
 * Tests loading and writing whole files, and the registry that hands out the blocks, against real
 * files in a temporary folder on a POSIX system. Most read tests go through Load, which gathers
 * status text, block and length, so that a test can check both the message and whether the results
 * were touched. Faults come from the system itself: FIFOs, links, permission bits, and flock locks
 * held on a second descriptor. A registry has to outlive the Loaded whose block it handed out.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_access.h"
#include "platform/windows_error_text.h"
#include "status_text.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TextOf;
using testing::WriteFile;

// No load gives a length of -1, since an empty file gives 0, so the start values show whether a
// failed load left its results alone.
struct Loaded {
  std::string text;
  uint8_t* block = nullptr;
  int32_t length = -1;
};

// The results start as nullptr and -1 and change only if LoadWholeFile writes them. The bytes
// asked for with extra follow the file's own and are not counted in length.
Loaded Load(BufferRegistry& registry, const std::string& path, uint32_t extra = 0) {
  Loaded out;
  out.text = TextOf(LoadWholeFile(registry, path, extra, &out.block, &out.length));
  return out;
}

TEST(BufferRegistryTest, HandsOutBlocksAndReleasesThemAllAtOnce) {
  BufferRegistry registry;
  void* a = registry.Request(10);
  void* b = registry.Request(20);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(registry.count(), 2);
  // A request for 0 bytes is the release-all: it returns nullptr and takes the count from 2 to 0,
  // so a and b must not be used after it.
  EXPECT_EQ(registry.Request(0), nullptr);
  EXPECT_EQ(registry.count(), 0);
  EXPECT_EQ(registry.Request(0), nullptr) << "a second release-all does nothing";
  EXPECT_EQ(registry.count(), 0);
}

TEST(BufferRegistryTest, FullRegistryGivesNoBlock) {
  BufferRegistry registry;
  for (int i = 0; i < BufferRegistry::kCapacity; ++i) ASSERT_NE(registry.Request(1), nullptr);
  // Here nullptr means refused, and the blocks already handed out stay counted; after Request(0)
  // the same value comes with a count of 0.
  EXPECT_EQ(registry.Request(1), nullptr);
  EXPECT_EQ(registry.count(), BufferRegistry::kCapacity);
  registry.Request(0);
  EXPECT_EQ(registry.count(), 0);
}

TEST(LoadWholeFileTest, ExtraBytesAreZeroAndTheLengthIsTheFiles) {
  TempDir dir;
  const std::vector<uint8_t> bytes = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0xFF};
  WriteFile(dir.File("ten"), bytes);
  BufferRegistry registry;
  const Loaded got = Load(registry, dir.File("ten"), 2);
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(got.length, 10);
  ASSERT_NE(got.block, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(got.block, got.block + 10), bytes);
  // Indexes 10 and 11 are the two extra bytes. The file's last byte, at index 9, is 0xFF, so zeros
  // written one place early would fail the comparison above.
  EXPECT_EQ(got.block[10], 0);
  EXPECT_EQ(got.block[11], 0);
  EXPECT_EQ(registry.count(), 1);
}

TEST(LoadWholeFileTest, EmptyFileGetsABlockWithoutReleasingOthers) {
  TempDir dir;
  WriteFile(dir.File("empty"), {});
  BufferRegistry registry;
  ASSERT_NE(registry.Request(16), nullptr);
  const Loaded got = Load(registry, dir.File("empty"));
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(got.length, 0);
  EXPECT_NE(got.block, nullptr);
  EXPECT_EQ(registry.count(), 2) << "no request of 0 bytes, which would have been a release-all";
}

std::string CannotOpenBecause(const std::string& reason) {
  return std::string(kMsgCannotOpen) + kReasonSeparator + reason;
}

TEST(LoadWholeFileTest, OpenFailuresNeverBlockAndLeaveResultsAlone) {
  TempDir dir;
  WriteFile(dir.File("plain"), {1, 2, 3});
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ::mkdir(dir.File("folder").c_str(), 0755);
  // The link points to itself, so following it never ends and the system gives ELOOP.
  ASSERT_EQ(::symlink("loop", dir.File("loop").c_str()), 0);
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.File("missing"), kMsgFileNotFound},
      {dir.File("missing-folder/x"), kMsgFileNotFound},
      // A file that cannot be opened always says why.
      {dir.File("plain/x"), CannotOpenBecause(std::strerror(ENOTDIR))},
      {dir.File("folder"), CannotOpenBecause(std::strerror(EISDIR))},
      {dir.File("fifo"), CannotOpenBecause("not a regular file")},  // would hang a blocking open
      {"/dev/null", CannotOpenBecause("not a regular file")},
      {"/dev/zero", CannotOpenBecause("not a regular file")},
      {dir.File("loop"), CannotOpenBecause(std::strerror(ELOOP))},
      // beyond the system's path limit
      {dir.File(std::string(5000, 'n')), CannotOpenBecause(std::strerror(ENAMETOOLONG))},
  };
  BufferRegistry registry;
  for (const auto& c : cases) {
    const Loaded got = Load(registry, c.path);
    EXPECT_EQ(got.text, c.text) << c.path.substr(0, 80);
    EXPECT_EQ(got.block, nullptr);
    EXPECT_EQ(got.length, -1);
  }
  // All cases share this registry, so a block left behind by any one of them would show here.
  EXPECT_EQ(registry.count(), 0);
}

// The Windows layer gives its reasons in this layer's words: each is the C
// library's text of some error number here (a text of its own, or one
// misspelt, would read differently on the two systems), and no code has two.
TEST(WindowsErrorWording, EachIsThisSystemsTextOfAnErrorNumber) {
  // The set keeps copies, because a later strerror call may overwrite the text an earlier one
  // returned.
  std::set<std::string> texts;
  for (int error = 1; error < 256; ++error) texts.insert(std::strerror(error));
  std::set<uint32_t> codes;
  for (const WindowsErrorWording& wording : WindowsErrorWordings()) {
    EXPECT_EQ(texts.count(wording.text), 1u) << wording.code << ": " << wording.text;
    // insert gives false in second when the code is already there. Two codes may share a text, but
    // one code may not appear twice.
    EXPECT_TRUE(codes.insert(wording.code).second) << wording.code << " twice";
  }
}

TEST(LoadWholeFileTest, PathsLongerThan260BytesWork) {
  TempDir dir;
  std::string path = dir.path();
  for (int i = 0; i < 4; ++i) {
    // Each round adds 91 bytes, 364 in all, while every single name stays at 90, so the length of
    // the whole path is what is tested.
    path += "/" + std::string(90, static_cast<char>('a' + i));
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  }
  path += "/file";
  ASSERT_GT(path.size(), 300u);
  WriteFile(path, {42});
  BufferRegistry registry;
  const Loaded got = Load(registry, path);
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(got.length, 1);
}

TEST(LoadWholeFileTest, FileLockedByAnotherProgramCannotBeOpened) {
  TempDir dir;
  WriteFile(dir.File("locked"), {1, 2, 3});
  const int other = ::open(dir.File("locked").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // A flock lock belongs to the open file description, so this descriptor conflicts with the
  // layer's own open even inside one process.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  BufferRegistry registry;
  EXPECT_EQ(Load(registry, dir.File("locked")).text, CannotOpenBecause("locked by another "
                                                                       "program"));
  const uint8_t data[1] = {7};
  // The lock is not released during this call, so the writer has to give up by itself; in
  // WaitsForAnotherWriterOfTheSameFile it goes after about 300 ms and the write succeeds.
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, dir.File("locked"))),
            testing::CannotCreateBecause("locked by another program"));
  EXPECT_EQ(ReadFile(dir.File("locked")), (std::vector<uint8_t>{1, 2, 3}));
  ::close(other);
  EXPECT_EQ(Load(registry, dir.File("locked")).text, "");
}

// Readers share: a picture another reader holds (the same frame twice in one
// batch, two batches at once) is read all the same.
TEST(LoadWholeFileTest, FileHeldByAnotherReaderIsRead) {
  TempDir dir;
  WriteFile(dir.File("shared"), {1, 2, 3});
  const int other = ::open(dir.File("shared").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // Shared locks go together, so the load succeeds only if it asks for no exclusive one.
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  BufferRegistry registry;
  const Loaded got = Load(registry, dir.File("shared"));
  EXPECT_EQ(got.text, "");
  EXPECT_EQ(got.length, 3);
  ::close(other);
}

// A writer that finds the file it replaces held by another writer of ours
// waits for it, then replaces what that one left.
TEST(WriteWholeFileTest, WaitsForAnotherWriterOfTheSameFile) {
  TempDir dir;
  WriteFile(dir.File("out"), {1, 2, 3});
  const int other = ::open(dir.File("out").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  // The sleep lets the main thread's write meet the lock. The rename then puts {4, 5} under the
  // name while the lock is still held on the old file. A writer that did not wait would have its
  // {7} replaced by {4, 5}, and the last check would fail.
  std::thread other_writer([&]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WriteFile(dir.File("other"), {4, 5});
    ::rename(dir.File("other").c_str(), dir.File("out").c_str());
    ::close(other);
  });
  const uint8_t data[1] = {7};
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, dir.File("out"))), "");
  other_writer.join();
  EXPECT_EQ(ReadFile(dir.File("out")), (std::vector<uint8_t>{7}));
}

TEST(LoadWholeFileTest, UnreadableFileCannotBeOpened) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from reading";
  TempDir dir;
  WriteFile(dir.File("secret"), {1});
  ASSERT_EQ(::chmod(dir.File("secret").c_str(), 0), 0);
  BufferRegistry registry;
  EXPECT_EQ(Load(registry, dir.File("secret")).text, CannotOpenBecause(std::strerror(EACCES)));
}

TEST(WriteWholeFileTest, ReplacesContentsExactly) {
  TempDir dir;
  // The old file is longer than the new data, so a tail left over from its 100 bytes would show.
  WriteFile(dir.File("out"), std::vector<uint8_t>(100, 0xEE));
  const uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(TextOf(WriteWholeFile(data, 3, dir.File("out"))), "");
  EXPECT_EQ(ReadFile(dir.File("out")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(TextOf(WriteWholeFile(data, 2, dir.File("new"))), "");
  EXPECT_EQ(ReadFile(dir.File("new")), (std::vector<uint8_t>{1, 2}));
}

TEST(WriteWholeFileTest, RefusesReadOnlyFilesAndMissingFolders) {
  TempDir dir;
  WriteFile(dir.File("ro"), {5, 5});
  // Renaming over a file needs write permission on the folder, not on the file, so the missing
  // write bits must be looked at for this refusal to happen. The test has no exception for root.
  ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0444), 0);
  const uint8_t data[1] = {1};
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, dir.File("ro"))), testing::CannotCreateBecause(EACCES));
  EXPECT_EQ(ReadFile(dir.File("ro")), (std::vector<uint8_t>{5, 5}));
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, dir.File("nowhere/out"))),
            testing::CannotCreateBecause(ENOENT));
  EXPECT_FALSE(testing::FileExists(dir.File("nowhere")));
}

}  // namespace
}  // namespace orvan
