// The file layer over the Windows API: the contract of file_access.h, with
// paths taken as UTF-8 and handed to the wide functions as UTF-16.
#include "platform/file_access.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "platform/file_access_internal.h"
#include "platform/file_access_shared.h"
#include "platform/wide_text.h"
#include "platform/windows_error_text.h"

namespace orvan {

using file_access_shared::FileError;

// The POSIX layer's words for the system's error (windows_error_text.h), the
// same in every language of the system.
std::string SystemErrorText(int error_number) {
  return WindowsErrorText(static_cast<uint32_t>(error_number));
}

namespace {

int LastError() { return static_cast<int>(::GetLastError()); }

// Owns an open handle; closing on the way out of an error path ignores the
// result, since an error is already on its way.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Release(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }

  void Release() { Reset(INVALID_HANDLE_VALUE); }
  void Reset(HANDLE handle) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

  // Closes the file and raises the system's error when closing fails.
  void Close(const std::string& path) {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (::CloseHandle(handle) == 0) throw FileError(path, LastError());
  }

 private:
  HANDLE handle_;
};

// The whole file locked while we hold it: shared by readers, for a writer
// alone. Fails at once where another program has a lock in the way.
bool LockWhole(HANDLE handle, bool exclusive) {
  OVERLAPPED from_start{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &from_start) != 0;
}

// Reads up to `count` bytes, as many as the file gives before its end.
size_t ReadFully(HANDLE handle, uint8_t* data, size_t count, const std::string& path) {
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
    DWORD got = 0;
    if (::ReadFile(handle, data + done, chunk, &got, nullptr) == 0) {
      throw FileError(path, LastError());
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void WriteFully(HANDLE handle, const uint8_t* data, size_t count, const std::string& path) {
  size_t done = 0;
  while (done < count) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
    DWORD put = 0;
    if (::WriteFile(handle, data + done, chunk, &put, nullptr) == 0) {
      throw FileError(path, LastError());
    }
    if (put == 0) throw FileError(path, ERROR_DISK_FULL);
    done += put;
  }
}

// Longer than any name the system can hold: a name of more than 255
// characters, or a path beyond the 32767 of the extended form. (Some file
// systems report these as missing, which they are not.)
bool TooLongForTheSystem(const std::wstring& wide) {
  if (wide.size() > 32767) return true;
  size_t start = 0;
  for (size_t end = wide.find_first_of(L"\\/"); start <= wide.size();
       start = end + 1, end = wide.find_first_of(L"\\/", start)) {
    if (end == std::wstring::npos) end = wide.size();
    if (end - start > 255) return true;
  }
  return false;
}

// A file on the way to the name (a.bmp/b.bmp with a.bmp a file) makes the
// name unopenable rather than missing, as a folder that is not there does.
bool FileOnTheWay(const std::wstring& wide) {
  std::wstring path = wide;
  for (size_t cut = path.find_last_of(L"\\/"); cut != std::wstring::npos && cut > 0;
       cut = path.find_last_of(L"\\/")) {
    path.resize(cut);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  return false;
}

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack: worded as
// EISDIR, it is the reason for a folder where a file is wanted.
constexpr DWORD kIsFolder = 336;

bool IsFolder(const std::wstring& wide) {
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Status CannotOpen(DWORD error) {
  return WithSystemReason(Outcome::kCannotOpen, static_cast<int>(error));
}

Status CannotOpen(const char* reason) { return Failed(Outcome::kCannotOpen, reason); }

// Why a source could not be opened, as the POSIX layer says it: a name too
// long or a file on the way is no missing file, a folder is a folder (the
// system says its access is denied), and a file another program holds
// without sharing is locked.
Status OpenFailure(DWORD error, const std::wstring& wide) {
  if (TooLongForTheSystem(wide)) return CannotOpen(ERROR_FILENAME_EXCED_RANGE);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return FileOnTheWay(wide) ? CannotOpen(ERROR_DIRECTORY) : Failed(Outcome::kFileNotFound);
  }
  if (error == ERROR_ACCESS_DENIED && IsFolder(wide)) return CannotOpen(kIsFolder);
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return CannotOpen(file_access_shared::kLockedElsewhere);
  }
  return CannotOpen(error);
}

}  // namespace

Status LoadOpenedFile(BufferRegistry& registry, const std::string& path, uint32_t extra,
                      uint8_t** block, int32_t* length, int32_t max_length, HeadCheck head_ok) {
  std::wstring wide;
  // A name that is no UTF-8 names no file here.
  if (!SystemPath(path, &wide)) return CannotOpen(ERROR_NO_UNICODE_TRANSLATION);
  // Others may read along, but nobody may write while we read. A folder
  // cannot be opened this way at all.
  FileHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return OpenFailure(::GetLastError(), wide);
  // Devices, pipes and consoles are not files.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK)
    return CannotOpen(file_access_shared::kNotRegular);
  if (!LockWhole(file.get(), false)) return CannotOpen(file_access_shared::kLockedElsewhere);
  LARGE_INTEGER file_size{};
  if (::GetFileSizeEx(file.get(), &file_size) == 0) return CannotOpen(::GetLastError());
  return file_access_shared::ReadMeasuredFile(
      registry, file_size.QuadPart, extra, block, length, max_length,
      [&](uint8_t* data, size_t count) { return ReadFully(file.get(), data, count, path); },
      [&]() { file.Close(path); }, head_ok);
}

namespace {

using file_access_shared::CannotCreate;
using file_access_shared::kFileInTheWay;
using file_access_shared::kLockedElsewhere;
using file_access_shared::kLockPollMilliseconds;
using file_access_shared::kLockWaitMilliseconds;
using file_access_shared::kNotRegular;
using file_access_shared::ReachStage;

Status CannotCreate(DWORD error) {
  return WithSystemReason(Outcome::kCannotCreate, static_cast<int>(error));
}

// The output's folder as a prefix ready for a new name ("", "dir/",
// "C:") and the name in it.
struct OutputName {
  std::string prefix;
  std::string base;
};

OutputName SplitOutputName(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
  if (cut == std::string::npos) return {"", path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

// Six letters or digits, different in every call and every process;
// CREATE_NEW catches the rare collision.
std::string RandomTag() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint32_t> counter{0};
  LARGE_INTEGER ticks{};
  ::QueryPerformanceCounter(&ticks);
  uint64_t mix = static_cast<uint64_t>(ticks.QuadPart) * 2654435761u ^
                 static_cast<uint64_t>(::GetCurrentProcessId()) << 20 ^ ++counter;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    mix = mix * 6364136223846793005u + 1442695040888963407u;
    tag += kLetters[(mix >> 33) % (sizeof kLetters - 1)];
  }
  return tag;
}

std::string TempName(const OutputName& out) {
  return out.prefix + file_access_shared::TempBaseName(out.base, RandomTag());
}

// Marks the open file to be removed when its last handle closes, or takes
// the mark back. Marked, it is the stand-in for a file without a name: a
// process killed while writing it leaves nothing behind.
bool MarkDeleteOnClose(HANDLE handle, bool marked) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = marked ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
}

// The new file while it is being written: closed, and removed unless it has
// been renamed over the output.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    handle.Release();
    if (!wide.empty()) ::DeleteFileW(wide.c_str());
  }

  FileHandle handle{INVALID_HANDLE_VALUE};
  std::wstring wide;  // empty once the file is in place
};

// 0, or the system's error when no new file could be made.
DWORD CreateTemp(const OutputName& out, TempFile& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring wide;
    if (!SystemPath(TempName(out), &wide)) return ERROR_INVALID_NAME;
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temp.handle.Reset(handle);
      temp.wide = wide;
      return 0;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) return ::GetLastError();
  }
  return ERROR_FILE_EXISTS;
}

// What is at the output name now: nothing (or a link, which is replaced like
// nothing), or a writable regular file whose attributes the new file takes
// over.
struct Existing {
  bool keep = false;
  DWORD attributes = 0;
};

// Empty when the name may be replaced, else the refusal with its reason.
Status CheckExisting(const std::wstring& wide, Existing* existing) {
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status{}
                                                                          : CannotCreate(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return CannotCreate(kIsFolder);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return CannotCreate(kNotRegular);
  // A read-only file stays as it is, even for an account the system would
  // let clear the attribute: that is what making it read-only asked for
  // (the POSIX layer refuses a file without its write bit so too).
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return CannotCreate(ERROR_ACCESS_DENIED);
  existing->keep = true;
  existing->attributes = attributes;
  return {};
}

// Takes the file now at the output name for ourselves until the new one is
// ready: one that another program holds locked (or open without sharing) is
// left to it, and another writer of the same image is waited for. A link is
// not followed, since it is the link that is replaced.
Status TakeExisting(const std::wstring& wide, Existing* existing, FileHandle* old_file) {
  for (int attempt = 0; attempt <= kLockWaitMilliseconds / kLockPollMilliseconds; ++attempt) {
    *existing = Existing{};
    Status refused = CheckExisting(wide, existing);
    if (!refused.ok() || !existing->keep) return refused;
    old_file->Reset(::CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!old_file->valid()) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile: look again
      // Held open without sharing by another program: locked, as the POSIX
      // layer calls a file another program holds.
      if (error == ERROR_SHARING_VIOLATION) return CannotCreate(kLockedElsewhere);
      return CannotCreate(error);
    }
    if (::GetFileType(old_file->get()) != FILE_TYPE_DISK) return CannotCreate(kNotRegular);
    if (LockWhole(old_file->get(), true)) return {};
    old_file->Release();
    ::Sleep(kLockPollMilliseconds);
  }
  return CannotCreate(kLockedElsewhere);
}

// The new file takes over the old one's attributes (archive, system, not
// indexed, ...) and shows itself once it has the name.
bool CopyAttributes(HANDLE handle, const Existing& existing) {
  FILE_BASIC_INFO info{};
  const DWORD kept = existing.keep ? existing.attributes : FILE_ATTRIBUTE_ARCHIVE;
  info.FileAttributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0;
}

bool IsSeparator(char c) { return kWindowsPathRules.separators.find(c) != std::string_view::npos; }

// Where the folders to be made begin: after a drive (C: or C:\), a server's
// share (\\server\share\), the extended prefix \\?\ before either, or the
// separator that starts the path. None of these can be made.
size_t RootLength(const std::string& path) {
  const auto skip_name = [&path](size_t at) {
    while (at < path.size() && !IsSeparator(path[at])) ++at;
    return at;
  };
  const auto skip_separators = [&path](size_t at) {
    while (at < path.size() && IsSeparator(path[at])) ++at;
    return at;
  };
  size_t at = 0;
  bool share = false;
  if (path.rfind("\\\\?\\", 0) == 0) {
    at = 4;
    share = path.compare(at, 4, "UNC\\") == 0;
    if (share) at += 4;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    at = 2;
    share = true;
  }
  if (share) {
    at = skip_name(skip_separators(skip_name(at)));  // the server, then the share
  } else if (path.size() >= at + 2 && path[at + 1] == ':') {
    at += 2;
  }
  return skip_separators(at);
}

// One step of MakeFolders: `part` made, or found a folder already.
Status MakeOneFolder(const std::string& part) {
  using file_access_shared::FolderRefused;
  std::wstring wide;
  if (!SystemPath(part, &wide)) return FolderRefused(SystemErrorText(ERROR_INVALID_NAME), part);
  if (::CreateDirectoryW(wide.c_str(), nullptr) != 0) return {};
  const DWORD error = ::GetLastError();
  // Whatever the system said, a folder there now serves: one of ours made by
  // another writer meanwhile, or a drive's top folder.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return FolderRefused(SystemErrorText(static_cast<int>(error)), part);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderRefused(kFileInTheWay, part);
  return {};
}

}  // namespace

Status MakeFolders(std::string_view path_view) {
  using file_access_shared::FolderRefused;
  const std::string path(path_view);
  if (path.empty()) return {};
  std::wstring wide;
  if (!SystemPath(path, &wide)) return FolderRefused(SystemErrorText(ERROR_INVALID_NAME), path);
  if (IsFolder(wide)) return {};
  // From the top down, each folder on the way, as mkdir -p makes them.
  const size_t start = RootLength(path);
  // A drive or a share that is not there.
  if (start == path.size()) return FolderRefused(SystemErrorText(ERROR_PATH_NOT_FOUND), path);
  return file_access_shared::MakeEachFolder(path, start, kWindowsPathRules.separators,
                                            MakeOneFolder);
}

Status WriteOutputFile(const uint8_t* data, int32_t count, const std::string& path,
                       const WriteStrategy& strategy) {
  const OutputName out = SplitOutputName(path);
  if (out.base.empty()) return CannotCreate(kIsFolder);
  if (count < 0) return CannotCreate(ERROR_INVALID_PARAMETER);
  std::wstring wide;
  if (!SystemPath(path, &wide)) return CannotCreate(ERROR_INVALID_NAME);
  Existing existing;
  FileHandle old_file(INVALID_HANDLE_VALUE);
  Status refused = TakeExisting(wide, &existing, &old_file);
  if (!refused.ok()) return refused;

  TempFile temp;
  if (const DWORD error = CreateTemp(out, temp); error != 0) return CannotCreate(error);
  // Where the file system cannot mark the file, it simply has its hidden
  // name from the start and a kill may leave it behind.
  const bool marked = strategy.unnamed_temp && MarkDeleteOnClose(temp.handle.get(), true);
  ReachStage(strategy, WriteStage::kTempCreated);
  WriteFully(temp.handle.get(), data, static_cast<size_t>(count), path);
  if (::FlushFileBuffers(temp.handle.get()) == 0) throw FileError(path, LastError());
  ReachStage(strategy, WriteStage::kDataWritten);
  if (marked && !MarkDeleteOnClose(temp.handle.get(), false)) return CannotCreate(::GetLastError());
  ReachStage(strategy, WriteStage::kTempNamed);
  if (!CopyAttributes(temp.handle.get(), existing)) return CannotCreate(::GetLastError());
  temp.handle.Close(path);
  // The lock ends right before the rename: without the newer rename rules
  // the system will not replace a name whose file is still open anywhere.
  old_file.Release();
  if (::MoveFileExW(temp.wide.c_str(), wide.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    return CannotCreate(::GetLastError());
  }
  temp.wide.clear();
  return {};
}

const PathRules& SystemPathRules() { return kWindowsPathRules; }

}  // namespace orvan
