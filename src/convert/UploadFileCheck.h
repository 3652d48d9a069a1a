#pragma once
// Checks a block upload file against what the conversion writes. A ready file is sent exactly as
// stored, so a partial file (a conversion that ran out of disk) or a damaged block must be caught
// before the first byte goes to the modem. The check wants:
// - whole blocks and the 4-byte trailer;
// - each address six upper-case hexadecimal digits at a block start, ascending, inside the image;
// - each block's checksum right;
// - the trailer equal to the image sum of the blocks.
// Failures: a FileError when the file cannot be read. CheckUploadFile only says what it found, each
// fault as an optional text (nothing when there is none), as the layer's checks do;
// CheckedUploadFile throws a ConvertError for a file unfit for upload.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "convert/UploadFile.h"
#include "platform/BinaryFile.h"

namespace qrv {

// What one block of the file shows.
struct BlockFindings {
  std::int64_t index = 0;
  std::uint8_t storedChecksum = 0;
  std::uint8_t computedChecksum = 0;
  std::optional<std::string> addressFault;  // what is wrong with the address; nothing when it is sound
  bool blank = false;        // all 1024 data bytes 0xFF: sent harmlessly, but never converted

  bool checksumGood() const { return storedChecksum == computedChecksum; }
};

struct UploadFileFindings {
  std::int64_t size = 0;
  std::int64_t blocks = 0;    // whole blocks, what an upload would send
  std::string tail;           // the bytes after the last whole block, as stored
  std::string imageSum;       // computed from the blocks, the left-out ones blank
  std::int64_t badChecksums = 0;
  std::int64_t badAddresses = 0;
  std::int64_t blankBlocks = 0;
  bool tooManyBlocks = false;  // more blocks than the image holds
  bool badTail = false;        // the tail is not 4 bytes
  bool trailerMismatch = false;
  // The first fault that makes the file unfit for upload, in words; nothing when it is fit.
  // A blank block alone does not make it unfit.
  std::optional<std::string> firstFault;

  bool fitForUpload() const { return !firstFault; }
  bool anyFinding() const { return !fitForUpload() || blankBlocks > 0; }
};

// Bytes as text for a message or a terminal: printable ASCII as it is, anything else as \xHH.
std::string PrintableText(const std::uint8_t* bytes, std::size_t n);

// Reads the open file from its start to its end; onBlock, when given, sees every block in file
// order with its findings. A file larger than the image could make is judged by its size
// alone: nothing of it is read (a multi-gigabyte file renamed .fwb would take minutes).
// Read failures throw FileError.
UploadFileFindings CheckUploadFile(BinaryFile& file,
                                   const std::function<void(const UploadBlock&, const BlockFindings&)>& onBlock = {});

// The one check of a block upload file before it is sent or taken: CheckUploadFile, and a file
// unfit for upload refused with a ConvertError that names `named` (the file the operator knows)
// and the first fault.
UploadFileFindings CheckedUploadFile(BinaryFile& file, const std::string& named,
                                     const std::function<void(const UploadBlock&, const BlockFindings&)>& onBlock = {});

}  // namespace qrv
