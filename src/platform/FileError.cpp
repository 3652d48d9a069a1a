/*
 * Composes the what() text of a file error from its parts, leaving the name out when it is empty.
 */
#include "FileError.h"

namespace qrv {

namespace {
std::string describe(const std::string& text, const std::string& fileName) {
  return fileName.empty() ? text : text + ": " + fileName;
}
}  // namespace

// The base class is initialised first, so describe() reads text and fileName before they are moved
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

}  // namespace qrv
