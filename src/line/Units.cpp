#include "line/Units.h"

#include <algorithm>
#include <filesystem>

#include "platform/Paths.h"

namespace qrv {

std::optional<std::string> UnitRefusal(const std::string& unit) {
  if (unit.empty()) return "A unit number is empty: scan the modem's label, or type its number.";
  if (unit.size() > kMostUnitBytes) {
    return "A unit number has at most " + std::to_string(kMostUnitBytes) + " characters; this one has " +
           std::to_string(unit.size()) + ".";
  }
  // A byte below a space (or DEL) is a reader's control key inside the code, not part of it.
  if (std::any_of(unit.begin(), unit.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
      })) {
    return "A unit number holds a control character: set the barcode reader to send the code, then Enter.";
  }
  return std::nullopt;
}

std::string UnitOf(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> LedgersIn(const std::string& folder) {
  std::vector<std::string> ledgers;
  std::error_code error;
  for (std::filesystem::directory_iterator it(Utf8Path(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::u8string leaf8 = it->path().filename().u8string();
    const std::string leaf(leaf8.begin(), leaf8.end());
    if (!leaf.starts_with("ledger-") || !leaf.ends_with(".csv")) continue;
    const std::u8string path = it->path().u8string();
    ledgers.emplace_back(path.begin(), path.end());
  }
  std::sort(ledgers.begin(), ledgers.end());
  return ledgers;
}

}  // namespace qrv
