// The file layer's contract on Windows: the faults the POSIX suite makes
// with FIFOs, flock and fork, made here with named pipes, LockFileEx and a
// second process.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/file_access_internal.h"
#include "platform/file_access_shared.h"
#include "platform/wide_text.h"
#include "status_text.h"
#include "test_support.h"

namespace orvan {
namespace {

using testing::CannotCreateBecause;
using testing::FileExists;
using testing::IsCannotCreate;
using testing::ReadFile;
using testing::TempDir;
using testing::TextOf;
using testing::WriteFile;

// The length of -1 is no file's length, so together with the null block it shows that a failed
// load wrote nothing.
struct Loaded {
  std::string text;
  uint8_t* block = nullptr;
  int32_t length = -1;
};

// No extra bytes are requested here, so the block is compared only up to length. The block stays
// valid only until the registry releases it.
Loaded Load(BufferRegistry& registry, const std::string& path) {
  Loaded out;
  out.text = TextOf(LoadWholeFile(registry, path, 0, &out.block, &out.length));
  return out;
}

// Converts through the layer's own SystemPath, so the tests reach files under the same names as
// the code they check. A failed conversion is recorded but does not stop the test, so use it only
// for paths that convert; the broken UTF-8 case goes to Load directly.
std::wstring Wide(const std::string& path) {
  std::wstring wide;
  EXPECT_TRUE(SystemPath(path, &wide)) << path;
  return wide;
}

// A handle of "another program" on the file (the system keeps locks and
// sharing per handle, so one in this process stands for it).
class OtherHandle {
 public:
  // The file must exist already. The share argument limits what other handles may do while this
  // one is open. A failed open is not reported here: the caller notices it by checking get() or
  // because locking the handle fails.
  OtherHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(
            ::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  // A copy would close the same handle a second time.
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;
  // Closing also drops any lock taken through the handle, so the end of the enclosing scope is the
  // moment the other program lets go.
  ~OtherHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Names in the folder, hidden ones (temporary files) included.
std::vector<std::string> FolderNames(const std::string& folder) {
  // The order of a directory_iterator is unspecified, so callers sort the result before comparing
  // more than one name. Names come back through NarrowText, which lets them be compared with the
  // UTF-8 paths the tests use.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Wide(folder))) {
    names.push_back(NarrowText(entry.path().filename().wstring()));
  }
  return names;
}

TEST(WindowsFileAccess, OpenFailuresAreNamedAndLeaveResultsAlone) {
  TempDir dir;
  WriteFile(dir.File("plain"), {1, 2, 3});
  testing::MakeFolder(dir.File("folder"));
  // A pipe is the counterpart of a FIFO: it must not be read like a file.
  const std::string pipe = "\\\\.\\pipe\\orvan-test-" + std::to_string(::GetCurrentProcessId());
  // The process id keeps two test runs from sharing a pipe name. The server handle has to stay
  // open until the cases are done, because the pipe disappears with its last handle.
  const HANDLE server = ::CreateNamedPipeW(Wide(pipe).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE,
                                           1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // With the reason in the words the POSIX layer gives it.
  const auto cannot_open = [](const char* reason) {
    return std::string(kMsgCannotOpen) + kReasonSeparator + reason;
  };
  // A missing folder on the way reads as a file not found, but a plain file in a folder's place
  // has its own reason, so the two must be told apart. The 300-character name breaks the limit of
  // 255 for one name, the 40000-character one that of about 32767 for a path. The byte 0xFF never
  // occurs in valid UTF-8.
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {dir.File("missing"), kMsgFileNotFound},
      {dir.File("missing-folder/x"), kMsgFileNotFound},
      {dir.File("plain/x"), cannot_open("Not a directory")},
      {dir.File("folder"), cannot_open("Is a directory")},
      {"NUL", cannot_open("not a regular file")},
      {pipe, cannot_open("not a regular file")},
      {dir.File(std::string(40000, 'n')),
       cannot_open("File name too long")},  // beyond the system's path limit
      {dir.File(std::string(300, 'n')),
       cannot_open("File name too long")},  // beyond a name's limit
      {dir.File("bad\xFF"
                "utf8"),
       cannot_open("Invalid or incomplete multibyte or wide character")},
  };
  BufferRegistry registry;
  for (const auto& c : cases) {
    const Loaded got = Load(registry, c.path);
    EXPECT_EQ(got.text, c.text) << c.path.substr(0, 80);
    EXPECT_EQ(got.block, nullptr);
    EXPECT_EQ(got.length, -1);
  }
  // One registry serves all the cases, so 0 here means that none of the failures kept a block.
  EXPECT_EQ(registry.count(), 0);
  ::CloseHandle(server);
}

TEST(WindowsFileAccess, JapaneseNamesWithSpacesAndLongPathsWork) {
  TempDir dir;
  std::string long_path = dir.path();
  // CreateDirectoryW makes one level per call, so the folders are made from the top down. Three
  // rounds add 273 characters, which takes the path past the classic limit of 260.
  for (int i = 0; i < 4; ++i) {
    long_path += "/" + std::string(90, static_cast<char>('a' + i));
    ASSERT_NE(::CreateDirectoryW(Wide(long_path).c_str(), nullptr), 0) << ::GetLastError();
  }
  const std::string names[] = {
      dir.File(
          "\xE7\x94\xBB\xE5\x83\x8F \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.s12"),  // "画像 テスト"
      long_path + "/file.s12",
  };
  const uint8_t data[4] = {4, 3, 2, 1};
  for (const std::string& name : names) {
    ASSERT_GT(name.size(), 0u);
    EXPECT_EQ(TextOf(WriteWholeFile(data, 4, name)), "") << name.size();
    BufferRegistry registry;
    const Loaded got = Load(registry, name);
    EXPECT_EQ(got.text, "");
    ASSERT_EQ(got.length, 4);
    EXPECT_EQ(std::vector<uint8_t>(got.block, got.block + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  }
  EXPECT_GT(names[1].size(), 300u);
  // The Japanese name is the one the system shows, not a code-page guess.
  const std::vector<std::string> listed = FolderNames(dir.path());
  // Writing and reading back would also succeed if both calls garbled the name in the same way.
  // Comparing with the name the system lists catches that.
  EXPECT_NE(std::find(listed.begin(), listed.end(),
                      "\xE7\x94\xBB\xE5\x83\x8F \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.s12"),
            listed.end());
}

// Each scope plays another program with a different hold on the file: an exclusive lock, a shared
// lock, and an open that shares nothing. Its handle closes at the end of the scope, before the
// next begins. The file is written once, in the first scope, so the check at the end covers all
// three refused writes.
TEST(WindowsFileAccess, FilesHeldByAnotherProgramAreLeftToIt) {
  TempDir dir;
  const std::string path = dir.File("held");
  const uint8_t data[1] = {7};
  BufferRegistry registry;
  {
    WriteFile(path, {1, 2, 3});
    // This handle shares everything, so the lock taken below is the only thing in the way.
    OtherHandle other(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    OVERLAPPED whole{};
    // The zeroed OVERLAPPED starts the range at offset 0 and the two MAXDWORD halves give it the
    // greatest length, so the whole file is covered. An invalid handle from a failed open would
    // fail here too.
    ASSERT_NE(::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole), 0);
    EXPECT_EQ(Load(registry, path).text,
              std::string(kMsgCannotOpen) + kReasonSeparator + "locked by another program")
        << "locked";
    EXPECT_EQ(TextOf(WriteWholeFile(data, 1, path)), CannotCreateBecause("locked by another "
                                                                         "program"));
  }
  {
    // Readers share: another one reading is no reason to refuse a read.
    OtherHandle reader(path, GENERIC_READ, FILE_SHARE_READ);
    OVERLAPPED whole{};
    // Without LOCKFILE_EXCLUSIVE_LOCK the lock is a shared one. The handle's FILE_SHARE_READ lets
    // others read but neither write nor delete, which is why the load passes and the replacement
    // is refused.
    ASSERT_NE(::LockFileEx(reader.get(), 0, 0, MAXDWORD, MAXDWORD, &whole), 0);
    EXPECT_EQ(Load(registry, path).text, "") << "read beside another reader";
    EXPECT_EQ(TextOf(WriteWholeFile(data, 1, path)), CannotCreateBecause("locked by another "
                                                                         "program"));
  }
  {
    // A writer that shares nothing: neither a read nor a replacement.
    OtherHandle writer(path, GENERIC_WRITE, 0);
    ASSERT_NE(writer.get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Load(registry, path).text,
              std::string(kMsgCannotOpen) + kReasonSeparator + "locked by another program")
        << "open without sharing";
    EXPECT_EQ(TextOf(WriteWholeFile(data, 1, path)), CannotCreateBecause("locked by another "
                                                                         "program"))
        << "open without sharing";
  }
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"held"}) << "no temporary file left";
  EXPECT_EQ(Load(registry, path).text, "");
  // The same write as above now succeeds, so the refusals came from the other handles and not from
  // the file or its folder.
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, path)), "");
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{7}));
}

TEST(WindowsFileAccess, RefusedNamesStayAsTheyWere) {
  TempDir dir;
  WriteFile(dir.File("ro"), {5, 5});
  testing::MakeReadOnly(dir.File("ro"));
  testing::MakeFolder(dir.File("folder"));
  const uint8_t data[1] = {1};
  // The POSIX layer's words: a file without its write bit, and a folder.
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, dir.File("ro"))), CannotCreateBecause("Permission "
                                                                                 "denied"));
  EXPECT_EQ(ReadFile(dir.File("ro")), (std::vector<uint8_t>{5, 5}));
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, dir.File("folder"))), CannotCreateBecause("Is a "
                                                                                     "directory"));
  const std::string missing_folder = TextOf(WriteWholeFile(data, 1, dir.File("nowhere/out")));
  // The exact reason is not fixed for this case: only the opening of the message is checked, and
  // below that something follows it.
  EXPECT_TRUE(IsCannotCreate(missing_folder));
  EXPECT_GT(missing_folder.size(), std::string(kMsgCannotCreate).size()) << "with the system's "
                                                                            "reason";
  // NUL names a device and not a file, so there is nothing to replace.
  EXPECT_EQ(TextOf(WriteWholeFile(data, 1, "NUL")), CannotCreateBecause("not a regular file"));
  EXPECT_FALSE(FileExists(dir.File("nowhere")));
  std::vector<std::string> listed = FolderNames(dir.path());
  std::sort(listed.begin(), listed.end());
  // The sorted list also shows that none of the refused writes left a temporary file.
  EXPECT_EQ(listed, (std::vector<std::string>{"folder", "ro"}));
}

// The folder of -o, made with the folders above it whichever separator the
// path uses; what stops it is named with the part it stopped at, and
// nothing is made past that part.
TEST(WindowsFileAccess, MissingFoldersAreMadeAndTheFailingPartIsNamed) {
  TempDir dir;
  WriteFile(dir.File("file"), {1, 2, 3});
  testing::MakeFolder(dir.File("there"));
  const std::string japanese =
      "\xE7\x94\xBB\xE5\x83\x8F \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";  // "画像 テスト"
  const struct {
    std::string path;
    std::string reason;  // empty: the folder is there afterwards
    std::string part;
  } cases[] = {
      {dir.File("out"), "", ""},
      {dir.File("a\\b//c\\"), "", ""},  // nested, mixed, doubled and trailing separators
      {dir.File(japanese + "/" + japanese), "", ""},
      {dir.File("there"), "", ""},
      {dir.File("file"), "a file is in the way", dir.File("file")},
      {dir.File("file\\sub\\deeper"), "a file is in the way", dir.File("file")},
      {dir.File("bad|name/x"), "", dir.File("bad|name")},  // refused by the system, in its words
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Status made = MakeFolders(c.path);
    // Success is marked by an empty part, not by an empty reason: the row with bad|name has a part
    // but no reason, because the system's own text is not compared.
    if (c.part.empty()) {
      EXPECT_EQ(made.reason, "");
      EXPECT_EQ(made.path, "");
      const DWORD attributes = ::GetFileAttributesW(Wide(c.path).c_str());
      // INVALID_FILE_ATTRIBUTES has every bit set, so for a missing path the directory check below
      // would pass without this one.
      EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
      EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    } else {
      EXPECT_FALSE(made.ok());
      // The system's own text where it refused, without its line break.
      if (!c.reason.empty()) {
        EXPECT_EQ(made.reason, c.reason);
      }
      EXPECT_EQ(made.reason.find_first_of("\r\n"), std::string::npos) << made.reason;
      EXPECT_EQ(made.path, c.part);
    }
  }
  EXPECT_EQ(FolderNames(dir.File("a/b")), std::vector<std::string>{"c"});
  EXPECT_EQ(FolderNames(dir.File(japanese)), std::vector<std::string>{japanese});
  std::vector<std::string> listed = FolderNames(dir.path());
  std::sort(listed.begin(), listed.end());
  // std::string compares bytes as unsigned values, so the Japanese name, which starts with 0xE7,
  // sorts after the ASCII ones. Nothing from the refused paths appears.
  EXPECT_EQ(listed, (std::vector<std::string>{"a", "file", "out", "there", japanese}));
  EXPECT_EQ(ReadFile(dir.File("file")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(WindowsFileAccess, ReplacedFileKeepsItsAttributes) {
  TempDir dir;
  const std::string old_path = dir.File("old");
  WriteFile(old_path, std::vector<uint8_t>(100, 0xEE));
  ASSERT_NE(::SetFileAttributesW(Wide(old_path).c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  const uint8_t data[3] = {1, 2, 3};
  // Both values of the strategy's first field must give the same result. The second round replaces
  // the file the first one wrote, so the hidden attribute has to survive twice.
  for (bool marked : {true, false}) {
    const WriteStrategy strategy{marked};
    EXPECT_EQ(TextOf(WriteWholeFileWith(data, 3, old_path, strategy)), "");
    EXPECT_EQ(ReadFile(old_path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(::GetFileAttributesW(Wide(old_path).c_str()) & FILE_ATTRIBUTE_HIDDEN,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    // Each round has its own new name, so this write creates a file and does not replace the one
    // from the round before.
    const std::string new_path = dir.File(marked ? "new1" : "new2");
    EXPECT_EQ(TextOf(WriteWholeFileWith(data, 2, new_path, strategy)), "");
    EXPECT_EQ(ReadFile(new_path), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(::GetFileAttributesW(Wide(new_path).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u)
        << "the new file shows, though its temporary one was hidden";
  }
  // Exactly old, new1 and new2 are there; a temporary file left by any of the four writes would
  // make the count larger.
  EXPECT_EQ(FolderNames(dir.path()).size(), 3u);
}

// The system's errors in the POSIX layer's words, whatever language Windows
// speaks; a code without them by its number.
TEST(WindowsFileAccess, SystemErrorsReadAsOnPosix) {
  const struct {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_DISK_FULL, "No space left on device"},
      {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
      {ERROR_ACCESS_DENIED, "Permission denied"},
      {ERROR_CANT_RESOLVE_FILENAME, "Too many levels of symbolic links"},
      {ERROR_INVALID_NAME, "Invalid argument"},
      {ERROR_TIMEOUT, "Windows error 1460"},
  };
  for (const auto& c : cases) {
    // error_number gives the Windows code back unchanged, while what() gives the wording.
    // ERROR_TIMEOUT has none, so its number, 1460, ends up in the text.
    const file_access_shared::FileError error("x.s12", static_cast<int>(c.code));
    EXPECT_STREQ(error.what(), c.text);
    EXPECT_EQ(error.error_number(), static_cast<int>(c.code));
  }
}

// A writer killed at each stage of the replacement, in a process of its own:
// this program again, running only the test below.
constexpr char kKillStage[] = "ORVAN_TEST_KILL_STAGE";
// The two environment variables carry the stage, as a number, and the target path from
// RunKilledWriter to the child. If either is missing, the disabled test skips itself.
constexpr char kKillPath[] = "ORVAN_TEST_KILL_PATH";

// Disabled: only the child process runs it, asked for by name.
TEST(WindowsWriteFaults, DISABLED_DiesWhileWriting) {
  const char* stage = std::getenv(kKillStage);
  const char* path = std::getenv(kKillPath);
  if (stage == nullptr || path == nullptr)
    GTEST_SKIP() << "only run by KilledWriterLeavesTheOldImage";
  // Being static, it can be used by the lambda below without a capture.
  static WriteStage kill_at;
  kill_at = static_cast<WriteStage>(std::atoi(stage));
  WriteStrategy strategy;
  strategy.stage_hook = [](WriteStage reached) {
    // TerminateProcess ends the process without running destructors, so the disk is left as the
    // writer had it at this stage. Exit code 9 tells the parent that the stage was reached; 1
    // means the write returned first.
    if (reached == kill_at) ::TerminateProcess(::GetCurrentProcess(), 9);
  };
  // The parent compares the size of a leftover temporary file with this length, so the two numbers
  // must change together.
  const std::vector<uint8_t> image(16391, 0x5A);
  WriteWholeFileWith(image.data(), static_cast<int32_t>(image.size()), path, strategy);
  ::TerminateProcess(::GetCurrentProcess(), 1);  // the stage was never reached
}

// Returns the child's exit code, or 0xFFFFFFFF if it could not be started. Only 9 means that it
// died at the wanted stage: a skipped test ends with 0, and a child still running after 60 seconds
// reads as STILL_ACTIVE, 259.
DWORD RunKilledWriter(WriteStage stage, const std::string& path) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The quotes keep a program path with spaces in one piece. The extra flag is needed because the
  // DISABLED_ prefix would keep the test from running even when the filter names it.
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_also_run_disabled_tests"
                         L" --gtest_filter=WindowsWriteFaults.DISABLED_DiesWhileWriting";
  ::SetEnvironmentVariableA(kKillStage, std::to_string(static_cast<int>(stage)).c_str());
  ::SetEnvironmentVariableA(kKillPath, path.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The child gets this process's environment, as no other is passed, so the variables are set
  // before this call and can be cleared right after it. CreateProcessW may write into its command
  // line, hence the modifiable buffer.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableA(kKillStage, nullptr);
  ::SetEnvironmentVariableA(kKillPath, nullptr);
  if (started == 0) return 0xFFFFFFFF;
  ::WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return code;
}

TEST(WindowsWriteFaults, KilledWriterLeavesTheOldImage) {
  TempDir dir;
  const std::string image = dir.File("a.s12");
  const std::vector<uint8_t> old = {1, 2, 3, 4};
  const struct {
    WriteStage stage;
    bool temp_may_stay;
  } cases[] = {
      {WriteStage::kTempCreated, false},
      {WriteStage::kDataWritten, false},
      {WriteStage::kTempNamed, true},  // complete, and hidden
  };
  for (const auto& c : cases) {
    // Every case starts again from the old image, so a replacement in one case cannot hide in the
    // next.
    WriteFile(image, old);
    EXPECT_EQ(RunKilledWriter(c.stage, image), 9u) << static_cast<int>(c.stage);
    EXPECT_EQ(ReadFile(image), old);
    for (const std::string& name : FolderNames(dir.path())) {
      if (name == "a.s12") continue;
      EXPECT_TRUE(c.temp_may_stay) << name << " left after a kill at " << static_cast<int>(c.stage);
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix. A leftover has to carry the image's name between dots, as in .a.s12. followed by
      // more.
      EXPECT_EQ(name.rfind(".a.s12.", 0), 0u) << name;
      EXPECT_EQ(ReadFile(dir.File(name)).size(), 16391u) << "the temporary file is complete";
      // Removed so that a later case does not take this file for one of its own.
      std::filesystem::remove(Wide(dir.File(name)));
    }
  }
}

}  // namespace
}  // namespace orvan
