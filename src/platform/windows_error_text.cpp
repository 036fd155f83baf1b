#include "platform/windows_error_text.h"

namespace orvan {
namespace {

// The codes by number, so that the table builds (and its texts can be held
// against the C library's) where windows.h is not; the errno each stands
// for is the one the Windows C runtime maps it to, or the nearest.
constexpr WindowsErrorWording kWordings[] = {
    {1, "Invalid argument"},            // ERROR_INVALID_FUNCTION: EINVAL
    {2, "No such file or directory"},   // ERROR_FILE_NOT_FOUND: ENOENT
    {3, "No such file or directory"},   // ERROR_PATH_NOT_FOUND
    {4, "Too many open files"},         // ERROR_TOO_MANY_OPEN_FILES: EMFILE
    {5, "Permission denied"},           // ERROR_ACCESS_DENIED: EACCES
    {6, "Bad file descriptor"},         // ERROR_INVALID_HANDLE: EBADF
    {8, "Cannot allocate memory"},      // ERROR_NOT_ENOUGH_MEMORY: ENOMEM
    {14, "Cannot allocate memory"},     // ERROR_OUTOFMEMORY
    {15, "No such file or directory"},  // ERROR_INVALID_DRIVE
    {17, "Invalid cross-device link"},  // ERROR_NOT_SAME_DEVICE: EXDEV
    {19, "Read-only file system"},      // ERROR_WRITE_PROTECT: EROFS
    {21, "No medium found"},            // ERROR_NOT_READY: ENOMEDIUM
    {23, "Input/output error"},         // ERROR_CRC: EIO
    {25, "Input/output error"},         // ERROR_SEEK
    {29, "Input/output error"},         // ERROR_WRITE_FAULT
    {30, "Input/output error"},         // ERROR_READ_FAULT
    {31, "Input/output error"},         // ERROR_GEN_FAILURE
    {32, "Device or resource busy"},    // ERROR_SHARING_VIOLATION: EBUSY
    {33, "Device or resource busy"},    // ERROR_LOCK_VIOLATION
    {39, "No space left on device"},    // ERROR_HANDLE_DISK_FULL: ENOSPC
    {50, "Operation not supported"},    // ERROR_NOT_SUPPORTED: EOPNOTSUPP
    {53, "No such file or directory"},  // ERROR_BAD_NETPATH
    {65, "Permission denied"},          // ERROR_NETWORK_ACCESS_DENIED
    {67, "No such file or directory"},  // ERROR_BAD_NET_NAME
    {80, "File exists"},                // ERROR_FILE_EXISTS: EEXIST
    {87, "Invalid argument"},           // ERROR_INVALID_PARAMETER: EINVAL
    {109, "Broken pipe"},               // ERROR_BROKEN_PIPE: EPIPE
    {112, "No space left on device"},   // ERROR_DISK_FULL
    {123, "Invalid argument"},          // ERROR_INVALID_NAME
    {145, "Directory not empty"},       // ERROR_DIR_NOT_EMPTY: ENOTEMPTY
    {170, "Device or resource busy"},   // ERROR_BUSY
    {183, "File exists"},               // ERROR_ALREADY_EXISTS
    {206, "File name too long"},        // ERROR_FILENAME_EXCED_RANGE: ENAMETOOLONG
    {223, "File too large"},            // ERROR_FILE_TOO_LARGE: EFBIG
    {232, "Broken pipe"},               // ERROR_NO_DATA
    {267, "Not a directory"},           // ERROR_DIRECTORY: ENOTDIR
    {336, "Is a directory"},            // ERROR_DIRECTORY_NOT_SUPPORTED: EISDIR
    {1113,
     "Invalid or incomplete multibyte or wide character"},  // ERROR_NO_UNICODE_TRANSLATION: EILSEQ
    {1295, "Disk quota exceeded"},                          // ERROR_DISK_QUOTA_EXCEEDED: EDQUOT
    {1314, "Operation not permitted"},                      // ERROR_PRIVILEGE_NOT_HELD: EPERM
    {1450, "Cannot allocate memory"},                       // ERROR_NO_SYSTEM_RESOURCES
    {1921, "Too many levels of symbolic links"},            // ERROR_CANT_RESOLVE_FILENAME: ELOOP
};

}  // namespace

std::span<const WindowsErrorWording> WindowsErrorWordings() { return kWordings; }

std::string WindowsErrorText(uint32_t code) {
  for (const WindowsErrorWording& wording : kWordings) {
    if (wording.code == code) return wording.text;
  }
  return "Windows error " + std::to_string(code);
}

}  // namespace orvan
