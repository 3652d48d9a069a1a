#pragma once
// The block upload file: 1031-byte UploadBlocks for the non-blank 1024-byte blocks of an image,
// then the four-character ImageSum.
// Failures: a FileError when a file fails.
#include <array>
#include <cstdint>
#include <string>

#include "platform/BinaryFile.h"

namespace qrv {

inline constexpr int BlockDataSize = 1024;
inline constexpr int AddressTextSize = 6;
inline constexpr int UploadBlockSize = AddressTextSize + BlockDataSize + 1;  // 1031
inline constexpr int ImageBlockCount = 4096;
inline constexpr int UploadTrailerSize = 4;

// One record of the block upload file and of the line, byte for byte.
using UploadBlock = std::array<std::uint8_t, UploadBlockSize>;

// Sum of bytes 0..1029 of the record, modulo 256.
std::uint8_t BlockChecksum(const UploadBlock& block);
// Six upper-case hexadecimal digits of the image offset of block index.
std::string AddressText(int blockIndex);

class FileBeside;

// Creates the upload file for uploadPath (under a temporary name until upload is put in place),
// open for writing at offset 0.
void CreateUploadFile(const std::string& uploadPath, FileBeside& upload);

// Cuts the open image into the open upload file; sets blockCount, leaves both files open (the
// caller closes the image or puts it in place), returns the ImageSum text.
std::string BuildUploadFile(BinaryFile& image, BinaryFile& upload, int& blockCount);

// The ImageSum text of an image whose bytes add up to sum: four upper-case hexadecimal digits
// of the sum modulo 65536.
std::string ImageSumText(std::uint64_t sum);

// Whole blocks in an upload file of fileSize bytes (the trailer or any shorter tail dropped).
int BlockCountForSize(std::int64_t fileSize);

}  // namespace qrv
