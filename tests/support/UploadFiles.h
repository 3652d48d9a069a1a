#pragma once
// A block upload file as the conversion writes it, for tests (and fuzz targets) that need a
// ready file the uploader accepts: block i holds 1024 bytes of value i+firstValue at address
// i x 1024, and the trailer is the image sum with the left-out blocks blank.
#include <cstdint>
#include <string>

#include "convert/UploadFile.h"

namespace qrv::testsupport {

inline std::string SoundUploadFile(int blocks, int firstValue = 1) {
  std::string bytes;
  std::uint64_t imageSum = static_cast<std::uint64_t>(ImageBlockCount - blocks) * BlockDataSize * 0xFF;
  for (int i = 0; i < blocks; ++i) {
    const auto value = static_cast<std::uint8_t>(i + firstValue);
    imageSum += std::uint64_t{BlockDataSize} * value;
    UploadBlock b{};
    const std::string address = AddressText(i);
    std::copy(address.begin(), address.end(), b.begin());
    std::fill(b.begin() + AddressTextSize, b.begin() + AddressTextSize + BlockDataSize, value);
    b[UploadBlockSize - 1] = BlockChecksum(b);
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return bytes + ImageSumText(imageSum);
}

}  // namespace qrv::testsupport
