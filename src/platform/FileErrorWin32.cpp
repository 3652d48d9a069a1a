#include <windows.h>

#include <cerrno>

#include "FileError.h"

namespace qrv {

// errno values, for the few places that name a failure themselves (a missing file, a file
// in use).
std::string FileError::standardText(int err) {
  switch (err) {
    case ENOENT:
      return "File not found";
    case ENOTDIR:
      return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return "File access denied";
    case ENOSPC:
    case EFBIG:
      return "Disk full";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case ENAMETOOLONG:
      return "Invalid filename";
    default:
      return "I/O error " + std::to_string(err);
  }
}

// Windows error codes, as the runtime's I/O checking names them.
FileError FileError::fromSystemCode(int code, const std::string& fileName) {
  std::string text;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      text = "File not found";
      break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      text = "Path not found";
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      text = "Too many open files";
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      text = "File access denied";
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      text = "Disk full";
      break;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      text = "Invalid filename";
      break;
    default:
      text = "I/O error " + std::to_string(code);
      break;
  }
  return FileError(std::move(text), fileName, code);
}

}  // namespace qrv
