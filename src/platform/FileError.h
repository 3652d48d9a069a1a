#pragma once
// File errors raised by the file layer. Like a runtime with I/O checking on, every failed
// open, create, position, read, write or close throws at once; the front end's dispatch
// catches it and shows text() in an error box.
#include <stdexcept>
#include <string>

namespace qrv {

class FileError : public std::runtime_error {
public:
  FileError(std::string text, std::string fileName, int code);

  // The platform's standard text: "File not found", "File access denied", "Disk full",
  // "I/O error 5", ...
  const std::string& text() const noexcept { return text_; }
  const std::string& fileName() const noexcept { return fileName_; }
  // errno of the failure (0 when none applies, e.g. a refused position).
  int code() const noexcept { return code_; }

  // Builds the error for a failed system call from its errno value.
  static FileError fromErrno(int err, const std::string& fileName);
  // The standard text for an errno value.
  static std::string standardText(int err);

private:
  std::string text_;
  std::string fileName_;
  int code_;
};

}  // namespace qrv
