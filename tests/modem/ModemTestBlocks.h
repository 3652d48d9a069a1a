#pragma once
// Blocks as the uploader sends them, built here from the record layout itself (six upper-case
// hex address digits, 1024 data bytes, the sum of the 1030 bytes before the checksum), so that
// the modem's checks are compared with an independent picture of a good block.
#include <cstdint>
#include <cstdio>
#include <string>

namespace qrv::modem::testing {

inline constexpr std::size_t kBlockData = 1024;
inline constexpr std::size_t kBlockSize = 1031;
inline constexpr std::size_t kFlashSize = 4 * 1024 * 1024;

// The data of a test block: different for every block and seed, and not blank.
inline std::string BlockData(int index, int seed = 0) {
  std::string data(kBlockData, '\0');
  for (std::size_t i = 0; i < kBlockData; ++i)
    data[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(index) * 13 + static_cast<std::size_t>(seed) * 101) & 0xFF);
  return data;
}

inline char Checksum(const std::string& firstBytes) {
  unsigned sum = 0;
  for (unsigned char c : firstBytes) sum += c;
  return static_cast<char>(sum & 0xFF);
}

// A record with the given address text and data and a correct checksum.
inline std::string Record(const std::string& address, const std::string& data) {
  std::string record = address + data;
  record.push_back(Checksum(record));
  return record;
}

inline std::string Address(unsigned offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", offset);
  return text;
}

inline std::string Block(int index, int seed = 0) {
  return Record(Address(static_cast<unsigned>(index) * kBlockData), BlockData(index, seed));
}

}  // namespace qrv::modem::testing
