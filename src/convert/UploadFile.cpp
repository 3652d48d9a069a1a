#include "UploadFile.h"

#include <climits>
#include <cstring>

#include "FirmwareNames.h"
#include "ImageFile.h"

namespace qrv {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// value in `digits` upper-case hexadecimal digits, leading zeros kept.
std::string hexText(std::uint32_t value, std::size_t digits) {
  std::string text(digits, '0');
  // Fills from the right, so digits that do not fit are lost at the top.
  for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = HexDigits[value & 0xF];
  return text;
}

std::uint32_t byteSum(const std::uint8_t* bytes, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
  return sum;
}

// No byte exceeds 0xFF, so the data sum reaches 1024 x 0xFF only when every byte is 0xFF.
constexpr std::uint32_t BlankBlockSum = BlockDataSize * 0xFFu;

}  // namespace

std::uint8_t BlockChecksum(const UploadBlock& block) {
  // The last byte is the checksum itself and stays out of the sum.
  return static_cast<std::uint8_t>(byteSum(block.data(), UploadBlockSize - 1));
}

std::string AddressText(int blockIndex) {
  return hexText(static_cast<std::uint32_t>(blockIndex) * BlockDataSize, AddressTextSize);
}

void CreateUploadFile(const std::string& uploadPath, FileBeside& upload) { upload.create(uploadPath); }

std::string BuildUploadFile(BinaryFile& image, BinaryFile& upload, int& blockCount) {
  static_assert(std::int64_t{ImageBlockCount} * BlockDataSize == ImageSize);
  image.seek(0);
  blockCount = 0;
  std::uint32_t imageSum = 0;  // at most 4,194,304 x 255: no overflow
  bool imageEnded = false;
  UploadBlock block;
  std::uint8_t* const data = block.data() + AddressTextSize;
  for (int i = 0; i < ImageBlockCount; ++i) {
    // An image file shorter than the flash is blank beyond its end.
    const std::size_t got = imageEnded ? 0 : image.read(data, BlockDataSize);
    if (got < BlockDataSize) {
      imageEnded = true;
      std::memset(data + got, 0xFF, BlockDataSize - got);
    }
    const std::uint32_t dataSum = byteSum(data, BlockDataSize);
    imageSum += dataSum;
    if (dataSum == BlankBlockSum) continue;

    const std::string address = AddressText(i);
    std::memcpy(block.data(), address.data(), AddressTextSize);
    block[UploadBlockSize - 1] =
        static_cast<std::uint8_t>(byteSum(block.data(), AddressTextSize) + dataSum);
    upload.write(block.data(), block.size());
    ++blockCount;
  }
  const std::string sum = ImageSumText(imageSum);
  upload.write(sum.data(), sum.size());
  return sum;
}

std::string ImageSumText(std::uint64_t sum) {
  return hexText(static_cast<std::uint32_t>(sum & 0xFFFF), UploadTrailerSize);
}

int BlockCountForSize(std::int64_t fileSize) {
  if (fileSize <= 0) return 0;
  const std::int64_t count = fileSize / UploadBlockSize;
  // Clamped because the quotient of a 64-bit size may exceed int.
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

}  // namespace qrv
