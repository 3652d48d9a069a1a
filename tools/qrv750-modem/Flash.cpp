/*
 * Keeps the flash image in a vector whose length stays Size from construction on: erase refills it
 * in place, write copies into it and save writes it out whole.
 */
#include "Flash.h"

#include <algorithm>
#include <stdexcept>

#include "platform/BinaryFile.h"

namespace qrv::modem {

Flash::Flash() : bytes_(Size, 0xFF) {}

void Flash::erase() { std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0xFF}); }

void Flash::write(std::size_t address, std::span<const std::uint8_t> data) {
  // Subtracting after the first test avoids the wrap-around that address + data.size() could have.
  if (address > Size || data.size() > Size - address) throw std::out_of_range("flash write beyond the flash");
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(address));
}

void Flash::save(const std::string& path) const {
  BinaryFile file;
  file.open(path, BinaryFile::Mode::CreateReadWrite);
  file.write(bytes_.data(), bytes_.size());
  file.close();
}

}  // namespace qrv::modem
