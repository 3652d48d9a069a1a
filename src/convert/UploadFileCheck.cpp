#include "UploadFileCheck.h"

#include <algorithm>
#include <cstdio>

#include "convert/ImageFile.h"
#include "platform/AsciiText.h"

namespace qrv {

namespace {

constexpr std::int64_t ImageEnd = std::int64_t{ImageBlockCount} * BlockDataSize;

// Value of six hexadecimal digits, or -1; lowerCase tells whether any letter was lower case.
std::int64_t AddressValue(const UploadBlock& block, bool& lowerCase) {
  std::int64_t value = 0;
  lowerCase = false;
  for (int i = 0; i < AddressTextSize; ++i) {
    const std::uint8_t c = block[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
      lowerCase = true;
    } else {
      return -1;
    }
    value = value * 16 + d;
  }
  return value;
}

std::string Hex2(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

}  // namespace

// The backslash is escaped too, so a literal one cannot be mistaken for the start of an escape.
std::string PrintableText(const std::uint8_t* bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      text += static_cast<char>(b);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      text += escaped;
    }
  }
  return text;
}

UploadFileFindings CheckUploadFile(BinaryFile& file,
                                   const std::function<void(const UploadBlock&, const BlockFindings&)>& onBlock) {
  UploadFileFindings f;
  f.size = file.size();
  f.blocks = f.size / UploadBlockSize;
  const std::int64_t tailSize = f.size % UploadBlockSize;
  auto fault = [&f](const std::string& text) {
    if (!f.firstFault) f.firstFault = text;
  };
  if (tailSize != UploadTrailerSize) {
    f.badTail = true;
    fault("its size (" + std::to_string(f.size) + " bytes) is not whole blocks of " +
          std::to_string(UploadBlockSize) + " bytes and a " + std::to_string(UploadTrailerSize) + "-byte trailer");
  }
  if (f.blocks > ImageBlockCount) {
    f.tooManyBlocks = true;
    fault("it holds " + std::to_string(f.blocks) + " blocks, more than the " + std::to_string(ImageBlockCount) +
          " of the image");
  }

  if (f.tooManyBlocks) return f;

  file.seek(0);
  std::uint64_t dataSum = 0;
  std::int64_t previousAddress = -1;
  UploadBlock block;
  for (std::int64_t i = 0; i < f.blocks; ++i) {
    if (file.read(block.data(), block.size()) != block.size()) {
      // The file shrank while it was read.
      fault("it ended inside block " + std::to_string(i + 1));
      f.blocks = i;
      break;
    }
    BlockFindings b;
    b.index = i;
    std::uint64_t blockDataSum = 0;
    for (int k = AddressTextSize; k < AddressTextSize + BlockDataSize; ++k) blockDataSum += block[k];
    dataSum += blockDataSum;
    b.blank = blockDataSum == std::uint64_t{BlockDataSize} * 0xFF;
    b.storedChecksum = block[UploadBlockSize - 1];
    b.computedChecksum = BlockChecksum(block);

    bool lowerCase = false;
    const std::int64_t address = AddressValue(block, lowerCase);
    if (address < 0) {
      b.addressFault = "address not hexadecimal";
    } else if (lowerCase) {
      b.addressFault = "address not in upper case";
    } else if (address % BlockDataSize != 0) {
      b.addressFault = "address not a multiple of 1024";
    } else if (address >= ImageEnd) {
      b.addressFault = "address beyond the image";
    } else if (address <= previousAddress) {
      b.addressFault = "address not above the previous block's";
    }
    if (address >= 0) previousAddress = std::max(previousAddress, address);

    const std::string where = "block " + std::to_string(i + 1) + " of " + std::to_string(f.blocks) + " (address " +
                              PrintableText(block.data(), AddressTextSize) + "): ";
    if (b.addressFault) {
      ++f.badAddresses;
      fault(where + *b.addressFault);
    }
    if (!b.checksumGood()) {
      ++f.badChecksums;
      fault(where + "checksum " + Hex2(b.storedChecksum) + ", its bytes give " + Hex2(b.computedChecksum));
    }
    if (b.blank) ++f.blankBlocks;
    if (onBlock) onBlock(block, b);
  }

  // Blocks left out of the file are blank: 1024 bytes of 0xFF each.
  const std::int64_t leftOut = std::max<std::int64_t>(0, ImageBlockCount - f.blocks);
  f.imageSum = ImageSumText(dataSum + static_cast<std::uint64_t>(leftOut) * BlockDataSize * 0xFF);

  std::uint8_t tail[UploadBlockSize];
  const std::size_t got = file.read(tail, sizeof tail);
  f.tail.assign(reinterpret_cast<const char*>(tail), got);
  // Hexadecimal that the program reads is taken in either case.
  if (!f.badTail && AsciiUpper(f.tail) != f.imageSum) {
    f.trailerMismatch = true;
    fault("trailer \"" + PrintableText(tail, got) + "\" does not match the image sum " + f.imageSum +
          " of its blocks");
  }
  return f;
}

UploadFileFindings CheckedUploadFile(BinaryFile& file, const std::string& named,
                                     const std::function<void(const UploadBlock&, const BlockFindings&)>& onBlock) {
  UploadFileFindings findings = CheckUploadFile(file, onBlock);
  if (!findings.fitForUpload()) throw ConvertError("Damaged block upload file " + named + ": " + *findings.firstFault);
  return findings;
}

}  // namespace qrv
