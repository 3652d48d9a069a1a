#include "FileError.h"

#include <cerrno>

namespace qrv {

namespace {
std::string describe(const std::string& text, const std::string& fileName) {
  return fileName.empty() ? text : text + ": " + fileName;
}
}  // namespace

FileError::FileError(std::string text, std::string fileName, int code)
    : std::runtime_error(describe(text, fileName)),
      text_(std::move(text)),
      fileName_(std::move(fileName)),
      code_(code) {}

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
      return "I/O error " + std::to_string(err);
  }
}

FileError FileError::fromErrno(int err, const std::string& fileName) {
  return FileError(standardText(err), fileName, err);
}

}  // namespace qrv
