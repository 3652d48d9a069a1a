// fwbtool info: lists a block upload file and checks what the window sends unchecked: each
// block's checksum, the addresses, the trailer and the image sum it should carry.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "convert/UploadFile.h"
#include "platform/BinaryFile.h"

namespace fwbtool {

const char* const InfoUsage =
    "  info FILE.fwb     list the blocks of a block upload file and check their checksums,\n"
    "                    addresses and the trailer; exit status 1 when anything does not check\n";

namespace {

constexpr std::int64_t ImageEnd = std::int64_t{qrv::ImageBlockCount} * qrv::BlockDataSize;

// Bytes as text for the terminal: printable ASCII as it is, anything else as \xHH.
std::string Printable(const std::uint8_t* bytes, std::size_t n) {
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

// Value of six hexadecimal digits (either case), or -1.
std::int64_t AddressValue(const std::uint8_t* text) {
  std::int64_t value = 0;
  for (int i = 0; i < qrv::AddressTextSize; ++i) {
    const std::uint8_t c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return -1;
    value = value * 16 + d;
  }
  return value;
}

struct Problems {
  std::int64_t badChecksums = 0;
  std::int64_t badAddresses = 0;
  bool tooManyBlocks = false;
  bool badTail = false;
  bool trailerMismatch = false;

  bool any() const {
    return badChecksums || badAddresses || tooManyBlocks || badTail || trailerMismatch;
  }
};

std::string Plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int RunInfo(const Args& args) {
  using namespace qrv;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: fwbtool info FILE.fwb\n");
    return ExitUsage;
  }
  BinaryFile file;
  file.open(args[0], BinaryFile::Mode::Read);
  const std::int64_t size = file.size();
  const std::int64_t blocks = size / UploadBlockSize;
  const std::int64_t tailSize = size % UploadBlockSize;
  std::printf("%s: %" PRId64 " bytes, %s and a tail of %" PRId64 " bytes\n", args[0].c_str(),
              size, Plural(blocks, "block", "blocks").c_str(), tailSize);

  Problems problems;
  std::uint64_t dataSum = 0;
  std::int64_t previousAddress = -1;
  UploadBlock block;
  for (std::int64_t i = 0; i < blocks; ++i) {
    if (file.read(block.data(), block.size()) != block.size()) {
      throw std::runtime_error(args[0] + ": file ended inside block " + std::to_string(i));
    }
    dataSum = std::accumulate(block.begin() + AddressTextSize, block.end() - 1, dataSum);

    const std::uint8_t stored = block[UploadBlockSize - 1];
    const std::uint8_t computed = BlockChecksum(block);
    char checksum[64];
    if (stored == computed) {
      std::snprintf(checksum, sizeof checksum, "checksum %02X good", stored);
    } else {
      std::snprintf(checksum, sizeof checksum, "checksum %02X bad (computed %02X)", stored, computed);
      ++problems.badChecksums;
    }

    std::string addressNote;
    const std::int64_t address = AddressValue(block.data());
    if (address < 0) {
      addressNote = ", address not hexadecimal";
    } else if (address % BlockDataSize != 0) {
      addressNote = ", address not a multiple of 1024";
    } else if (address >= ImageEnd) {
      addressNote = ", address beyond the image";
    } else if (address <= previousAddress) {
      addressNote = ", address not above the previous block's";
    }
    if (!addressNote.empty()) ++problems.badAddresses;
    if (address >= 0) previousAddress = std::max(previousAddress, address);

    std::printf("%6" PRId64 "  %s  %s%s\n", i, Printable(block.data(), AddressTextSize).c_str(),
                checksum, addressNote.c_str());
  }

  // Blocks left out of the file are blank: 1024 bytes of 0xFF each.
  const std::int64_t leftOut = ImageBlockCount - blocks;
  if (leftOut < 0) problems.tooManyBlocks = true;
  const std::uint64_t blankSum = leftOut > 0 ? static_cast<std::uint64_t>(leftOut) * BlockDataSize * 0xFF : 0;
  char imageSum[8];
  std::snprintf(imageSum, sizeof imageSum, "%04X", static_cast<unsigned>((dataSum + blankSum) & 0xFFFF));

  std::uint8_t tail[UploadBlockSize];
  const std::size_t got = file.read(tail, sizeof tail);
  file.close();
  const std::string tailText = Printable(tail, got);
  if (got != UploadTrailerSize) {
    problems.badTail = true;
    std::printf("tail: %s (%zu bytes, the trailer should be 4)\n", tailText.c_str(), got);
    std::printf("image sum from the blocks: %s\n", imageSum);
  } else {
    // Hexadecimal read in either case.
    std::string trailer(reinterpret_cast<const char*>(tail), UploadTrailerSize);
    for (char& c : trailer) {
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    problems.trailerMismatch = trailer != imageSum;
    std::printf("trailer: %s\n", tailText.c_str());
    std::printf("image sum from the blocks: %s (%s)\n", imageSum,
                problems.trailerMismatch ? "trailer does not match" : "trailer matches");
  }

  std::string summary = Plural(blocks, "block", "blocks");
  if (!problems.any()) {
    std::printf("OK: %s, every check passed\n", summary.c_str());
    return ExitOk;
  }
  if (problems.badChecksums) summary += ", " + Plural(problems.badChecksums, "bad checksum", "bad checksums");
  if (problems.badAddresses) summary += ", " + Plural(problems.badAddresses, "bad address", "bad addresses");
  if (problems.tooManyBlocks) summary += ", more blocks than the image holds";
  if (problems.badTail) summary += ", tail not the 4-byte trailer";
  if (problems.trailerMismatch) summary += ", trailer does not match the image sum";
  std::printf("FAILED: %s\n", summary.c_str());
  return ExitFailed;
}

}  // namespace fwbtool
