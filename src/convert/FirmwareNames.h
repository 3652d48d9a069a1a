#pragma once
// How a chosen firmware file name gives the extension that selects the conversion and the
// names of the image and block upload files made beside it.
// Failures: a FileError with the system's text (FileBeside). NotAFirmwareFile, a question, refuses
// with an optional text and says nothing when the file may be read, as the layer's checks do.
#include <optional>
#include <string>

#include "platform/BinaryFile.h"

namespace qrv {

enum class FirmwareKind { IntelHex, Image, UploadFile, Unknown };

// How the extension is read from the file's own name (the part after its last '/' or '\\'; a
// dot in a folder's name never counts).
enum class ExtensionRule {
  // The window's reading: up to three characters after the name's first "." ("fw.old.hex" is
  // OLD, "fw.hexadecimal" HEX); without a ".", the name's first three characters.
  FirstDot,
  // fwbtool's and the line window's: the whole last extension ("fw-2.1.0.hex" is HEX), which
  // .ihex and .ihx name Intel HEX too; none without a ".".
  LastDot,
};

struct FirmwareNames {
  std::string chosenExtension;  // upper case, as the rule reads it
  std::string nameStem;         // the directory, then the name before the dot the rule reads
  std::string imagePath;        // nameStem + ".BIN"
  std::string uploadPath;       // nameStem + ".FWB", or the chosen name for a block upload file
  FirmwareKind kind = FirmwareKind::Unknown;
};

FirmwareNames NamesForChosenFile(const std::string& chosenFileName, ExtensionRule rule = ExtensionRule::FirstDot);

// The image file that a chosen image file stands for, for every caller that opens it. Where
// names do not tell upper from lower case, NameStem.BIN is the chosen file itself when its
// extension is just "bin"; taking the chosen file then avoids picking up another NameStem.BIN
// beside it (fw.BIN next to a chosen fw.bin, or one left by converting fw.hex). Otherwise
// NameStem.BIN is looked up without regard to case.
std::string ImageFileToOpen(const std::string& chosenFileName, const FirmwareNames& names);

// Why `path` cannot be read as firmware although something is there: a directory, a named pipe
// (whose reading would wait for a writer), a device or socket. Nothing for a regular file, and
// for a name where nothing is (its opening says "File not found").
std::optional<std::string> NotAFirmwareFile(const std::string& path);

// A file that preparing the firmware makes beside it (the image file, the block upload file).
// It is written under a temporary name beside its own and put in place only when whole, so that
// a conversion that fails leaves the file of that name as it was; one that is not put in place
// is removed.
class FileBeside {
public:
  FileBeside() = default;
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  // Creates the temporary file beside `path`, open for reading and writing; one made before and
  // not put in place is removed first. A file at `path` that may not be written is refused
  // with its own error, as replacing it would be. When the firmware's folder refuses the new
  // file, the error names that folder and what to do, since the operator chose only the
  // firmware and may not know that anything is written next to it.
  void create(const std::string& path);
  // Open on the temporary file; its errors name `path`.
  BinaryFile& file() { return file_; }
  // Whether a temporary file is there, not yet put in place.
  bool pending() const { return !temporary_.empty(); }
  const std::string& temporaryName() const { return temporary_; }
  // Closes the file and renames it over `path`.
  void putInPlace();
  // Closes and removes the temporary file; what is at `path` stays as it was.
  void discard() noexcept;

private:
  BinaryFile file_;
  std::string path_;
  std::string temporary_;
};

}  // namespace qrv
