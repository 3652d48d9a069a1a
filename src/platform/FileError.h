#pragma once
// The platform layer's one shape of failure: a FileError with the system's text. Like a runtime
// with I/O checking on, every failed open, create, position, read, write or close throws at
// once; the front end's dispatch catches it and shows text() in an error box.
#include <stdexcept>
#include <string>

namespace qrv {

class FileError : public std::runtime_error {
public:
  FileError(std::string text, std::string fileName, int code);
  // The same error with what the operator can do about it, said after the standard text and
  // the name in what(): "File access denied: fw.BIN. <advice>".
  FileError(const FileError& error, const std::string& advice);

  // The platform's standard text: "File not found", "File access denied", "Disk full",
  // "I/O error 5", ...
  const std::string& text() const noexcept { return text_; }
  const std::string& fileName() const noexcept { return fileName_; }
  // The code of the failure: errno, or on Windows the system's error code when the error
  // came from a file system call (0 when none applies, e.g. a refused position).
  int code() const noexcept { return code_; }

  // Builds the error from an errno value.
  static FileError fromErrno(int err, const std::string& fileName);
  // The standard text for an errno value.
  static std::string standardText(int err);
  // Builds the error for a failed file system call from the code it left: errno on POSIX,
  // GetLastError() on Windows.
  static FileError fromSystemCode(int code, const std::string& fileName);

private:
  std::string text_;
  std::string fileName_;
  int code_;
};

// Why a file to be added to (BinaryFile::Mode::OwnFile) is refused: "File access denied: NAME.",
// then what it is and what to do.
enum class OwnFileFault { Link, AnotherUsers, NotAFile };
FileError OwnFileRefusal(const std::string& fileName, OwnFileFault fault);

}  // namespace qrv
