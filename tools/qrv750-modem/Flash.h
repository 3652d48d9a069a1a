#pragma once
// The modem's 4 MiB flash as the loader sees it: blank (0xFF) after an erase, written one
// block at a time, saved to a file for inspection.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/UploadFile.h"

namespace qrv::modem {

class Flash {
public:
  static constexpr std::size_t Size = std::size_t{ImageBlockCount} * BlockDataSize;

  Flash();
  void erase();
  // address + data.size() must lie within the flash.
  void write(std::size_t address, std::span<const std::uint8_t> data);
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // Writes all Size bytes to path (created or replaced); throws FileError.
  void save(const std::string& path) const;

private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace qrv::modem
