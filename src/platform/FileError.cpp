/*
 * Builds the errors of the platform layer. The base class holds the whole message for what(),
 * while the standard text, file name and code are kept apart for the accessors. Advice extends the
 * message alone, as OwnFileRefusal() does with a plain denial.
 */
#include "FileError.h"

namespace qrv {

namespace {
// "Disk full" and "a.bin" give "Disk full: a.bin"; without a name the text stands alone.
std::string describe(const std::string& text, const std::string& fileName) {
  return fileName.empty() ? text : text + ": " + fileName;
}
}  // namespace

// The base class is initialised first, so describe() reads both strings before they are moved
// from.
FileError::FileError(std::string text, std::string fileName, int code)
    : std::runtime_error(describe(text, fileName)),
      text_(std::move(text)),
      fileName_(std::move(fileName)),
      code_(code) {}

FileError::FileError(const FileError& error, const std::string& advice)
    : std::runtime_error(std::string(error.what()) + ". " + advice),
      text_(error.text_),
      fileName_(error.fileName_),
      code_(error.code_) {}

FileError FileError::fromErrno(int err, const std::string& fileName) {
  return FileError(standardText(err), fileName, err);
}

FileError OwnFileRefusal(const std::string& fileName, OwnFileFault fault) {
  const FileError denied("File access denied", fileName, 0);
  switch (fault) {
    case OwnFileFault::Link:
      return FileError(denied, "It is a link, which is never followed here: remove it, or choose another folder");
    case OwnFileFault::AnotherUsers:
      return FileError(denied, "It belongs to another user: remove it, or choose another folder");
    case OwnFileFault::NotAFile:
      break;
  }
  return FileError(denied, "It is not a regular file: remove it, or choose another folder");
}

}  // namespace qrv
