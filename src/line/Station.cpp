#include "line/Station.h"

#include <nlohmann/json.hpp>

namespace qrv {

std::string StationName(const std::string& chosen) {
  return !chosen.empty() && IsPrintableName(chosen) ? chosen : HostName();
}

bool IsUtf8(const std::string& text) {
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

bool IsPrintableName(const std::string& name) {
  if (!IsUtf8(name)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // The C1 controls, U+0080 to U+009F, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return false;
  }
  return true;
}

std::string StationInFileName(const std::string& station) {
  constexpr std::size_t kMost = 64;
  const bool printable = IsPrintableName(station);
  std::string part;
  for (std::size_t i = 0; i < station.size(); ++i) {
    const auto byte = static_cast<unsigned char>(station[i]);
    const bool kept = (byte >= 0x80 && printable) || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= 'a' && byte <= 'z') || byte == '-' || byte == '_';
    // A UTF-8 character is cut off whole: its lead byte does not start what no longer fits.
    std::size_t length = 1;
    if (kept && byte >= 0xC0) length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    if (part.size() + length > kMost) break;
    if (kept) part.append(station, i, length);
    else part += '_';
    i += length - 1;
  }
  return part.empty() ? "station" : part;
}

}  // namespace qrv
