#pragma once
// The image file: a flat copy of the modem's 4 MiB flash, blank bytes 0xFF, and the Intel HEX
// import that writes data records into it.
// Failures: a ConvertError when the file is no firmware (its text names file, line and cause), a
// FileError when a file fails.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/BinaryFile.h"

namespace qrv {

inline constexpr int ImageRecordSize = 128;
inline constexpr int ImageRecordCount = 32768;
inline constexpr std::int64_t ImageSize = std::int64_t{ImageRecordSize} * ImageRecordCount;

// A HEX file that is no whole firmware, or an entry that is no file. The message names the
// file and the line ("fw.hex line 41: checksum 3A, the record's bytes give 3B").
class ConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class FileBeside;

// Creates the image file for imagePath (under a temporary name until image is put in place),
// fills it with 4,194,304 bytes 0xFF and leaves it open for reading and writing.
void MakeBlankImage(const std::string& imagePath, FileBeside& image);

// What an import found besides the image's bytes.
struct HexImport {
  // Data bytes of records at or beyond the end of the image: they lengthen the image file and
  // are never uploaded.
  std::uint64_t bytesBeyondImage = 0;
};

// The longest line an Intel HEX record can be: ':', the count, offset and type, 255 data bytes
// and the checksum, all but the colon two digits a byte.
inline constexpr std::size_t LongestRecordLine = 1 + 2 + 4 + 2 + 2 * 255 + 2;

// Reads the Intel HEX file chosenFileName and writes its data records into the open image.
// Every line that is not empty must be a whole record, starting with ':', of the length its
// byte count gives, hexadecimal throughout and with the right checksum; the file must hold a
// data record and end with an end-of-file record (lines behind it are not read). A line is
// read in bounded memory whatever its length. Throws ConvertError for a file that is none of
// that, FileError when a file fails; what was written before stays in the image. An offset of
// 2 GiB or more is a FileError.
HexImport ImportIntelHex(const std::string& chosenFileName, BinaryFile& image);

// The warning that data of the firmware file lie beyond the flash and are not uploaded.
std::string BeyondImageWarning(const std::string& chosenFileName, std::uint64_t bytes);

}  // namespace qrv
