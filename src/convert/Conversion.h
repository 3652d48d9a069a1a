#pragma once
// The one conversion of a chosen firmware file into its block upload file. The window runs it a
// step at a time, each in a tick of its own so that it can show the step's text first; fwbtool
// and the line run it whole with Convert.
// Failures: a ConvertError when the file is no firmware (its text names file, line and cause),
// a FileError when a file fails.
#include <cstdint>
#include <string>

#include "convert/FirmwareNames.h"
#include "platform/BinaryFile.h"

namespace qrv {

// What a conversion made.
struct Converted {
  std::string uploadFile;  // the block upload file
  std::string imageFile;   // the image file made or read; empty for a ready block upload file
  std::string imageSum;    // four hexadecimal digits
  int blockCount = 0;
  // Data bytes of an Intel HEX file beyond the flash: never uploaded.
  std::uint64_t bytesBeyondImage = 0;
};

// The steps, in order: an Intel HEX file takes them all, an image file begins at createUpload.
// The image and block upload files are written under temporary names and put in place only
// when both are whole; a conversion discarded or destroyed before leaves the files of those
// names as they were.
class Conversion {
public:
  // Starts over for chosenFileName; an image file is opened for reading now.
  void begin(const std::string& chosenFileName, const FirmwareNames& names);
  void makeBlankImage();
  void importHex();
  void createUpload();
  void buildUpload();
  // Closes both files and puts them in place.
  void putInPlace();
  // Removes what was made and closes the chosen image; the result stays.
  void discard() noexcept;
  const Converted& result() const { return result_; }

private:
  std::string chosenFileName_;
  FirmwareNames names_;
  BinaryFile chosenImage_;
  FileBeside madeImage_;
  FileBeside madeUpload_;
  Converted result_;
};

// The block upload file for chosenFileName, its kind read by rule. A ready block upload file is
// checked (CheckedUploadFile) and taken as it is; a name of no firmware kind is refused.
Converted Convert(const std::string& chosenFileName, ExtensionRule rule);

// What the window says of a name of no firmware kind.
std::string UnknownExtensionText(const std::string& chosenExtension);
// What the window says when the block upload file is made.
std::string ConversionCompleteText(const std::string& imageSum);

}  // namespace qrv
