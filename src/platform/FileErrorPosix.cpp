/*
 * Maps errno values to the standard texts; a POSIX system code is itself an errno value, so
 * fromSystemCode() goes straight to fromErrno().
 */
#include <cerrno>

#include "FileError.h"

namespace qrv {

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
    case ETXTBSY:
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case ENAMETOOLONG:
      return "Invalid filename";
    default:
      // Other values show their number, so 5 gives "I/O error 5".
      return "I/O error " + std::to_string(err);
  }
}

FileError FileError::fromSystemCode(int code, const std::string& fileName) { return fromErrno(code, fileName); }

}  // namespace qrv
