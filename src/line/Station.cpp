#include "line/Station.h"

namespace qrv {

std::string StationName(const std::string& chosen) {
  return !chosen.empty() && IsPrintableName(chosen) ? chosen : HostName();
}

bool IsPrintableName(const std::string& name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x20 || lead == 0x7F) return false;
    // The length of the UTF-8 sequence and the least value it may encode (no overlong forms).
    std::size_t length = 1;
    char32_t least = 0;
    char32_t value = lead;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000, value = lead & 0x07;
    else if (lead >= 0xE0) length = 3, least = 0x800, value = lead & 0x0F;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80, value = lead & 0x1F;
    else if (lead >= 0x80) return false;
    if (i + length > name.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    // The C1 controls are controls too.
    if (value >= 0x80 && value <= 0x9F) return false;
    i += length;
  }
  return true;
}

}  // namespace qrv
