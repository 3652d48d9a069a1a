#pragma once
// The image file: a flat copy of the modem's 4 MiB flash, blank bytes 0xFF, and the Intel HEX
// import that writes data records into it.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/BinaryFile.h"

namespace qrv {

inline constexpr int ImageRecordSize = 128;
inline constexpr int ImageRecordCount = 32768;
inline constexpr std::int64_t ImageSize = std::int64_t{ImageRecordSize} * ImageRecordCount;

// A HEX text that is not hexadecimal where a number is read, or a data record whose line ends
// before its last byte. The message names the text and the line number.
class ConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Creates (replaces) the image file at imagePath, fills it with 4,194,304 bytes 0xFF and
// leaves it open in image for reading and writing.
void MakeBlankImage(const std::string& imagePath, BinaryFile& image);

// Reads the Intel HEX file chosenFileName and writes its data records into the open image.
// Throws FileError or ConvertError; what was written before stays. Lines shorter than nine
// characters are skipped; an offset of 2 GiB or more is a FileError.
void ImportIntelHex(const std::string& chosenFileName, BinaryFile& image);

}  // namespace qrv
