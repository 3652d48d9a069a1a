/*
 * Turns the port lists an operator writes into port numbers, and port numbers back into such a
 * list. ParsePorts cuts each value at its commas and tries an item first as one named port, then
 * as a number or range; the first item it cannot take ends the parse with a refusal, so a partial
 * list is never returned. PortRangeText goes the other way and relies on ports that have an
 * address sorting after the plain numbers.
 */
#include "line/PortList.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include "serial/NetAddress.h"

namespace qrv {

namespace {

// A port number written plainly: digits only, no sign, no leading zero.
std::optional<int> PortNumber(std::string_view text) {
  // from_chars takes a minus sign, so "-5" parses here and falls to the range check; "3x" stops
  // short of the end and is refused.
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // A lone "0" passes this line and is refused by the range check.
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  if (value < kFirstPort || value > kLastPort) return std::nullopt;
  return value;
}

// COM5 or \\.\COM5, any case: its number.
std::optional<int> ComNumber(std::string_view text) {
  if (text.starts_with("\\\\.\\")) text.remove_prefix(4);
  // Keeps the loop below within the text, and leaves at least one character for the number.
  if (text.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    // Setting bit 0x20 lowers an ASCII capital: 'C' (0x43) becomes 'c' (0x63).
    if ((text[i] | 0x20) != "com"[i]) return std::nullopt;
  }
  return PortNumber(text.substr(3));
}

}  // namespace

OrRefusal<std::vector<int>> ParsePorts(const std::vector<std::string>& values, DeviceNames devices) {
  std::vector<int> ports;
  // Shared by all values, so "1-4" in one and "3" in another is a port named twice.
  std::set<int> seen;
  auto refuse = [](std::string text) -> OrRefusal<std::vector<int>> { return Refusal{std::move(text)}; };
  for (const std::string& value : values) {
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      // "1,," fails between commas, ",1" before the first; "1," leaves an empty rest, which the
      // next pass finds after the last comma.
      if (item.empty()) {
        // Said whole: an empty item has nothing of its own to name.
        const char* where = comma == std::string_view::npos    ? "after the last comma"
                            : rest.data() == value.data() ? "before the first comma"
                                                          : "between commas";
        return refuse(value + ": an empty item " + where);
      }
      // One port named by itself: an address or a device path, given a number for this run
      // and named as given, or a COM name, which is its number.
      std::optional<int> named;
      // Tried before the split at '-', because a host name or device path may hold a dash of its
      // own.
      if (IsNetAddress(item)) {
        if (const OrRefusal<NetAddress> address = ParseNetAddress(item); !address) return refuse(*address.refusal());
        named = AddressPort(std::string(item));
      } else if (devices == DeviceNames::Paths && item.starts_with('/')) {
        named = AddressPort(std::string(item));
      } else if (devices == DeviceNames::ComNames) {
        named = ComNumber(item);
      }
      if (named) {
        if (!seen.insert(*named).second) {
          const std::string address = AddressOfPort(*named);
          return refuse("port " + (address.empty() ? std::to_string(*named) : address) + " is named twice");
        }
        ports.push_back(*named);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        continue;
      }
      // With no dash the whole item is both ends, a range of one. "1-" and "-4" leave an empty
      // end, which PortNumber refuses.
      const std::size_t dash = item.find('-');
      std::optional<int> first = PortNumber(item.substr(0, dash));
      std::optional<int> last = dash == std::string_view::npos ? first : PortNumber(item.substr(dash + 1));
      if ((!first || !last) && devices != DeviceNames::None) {
        return refuse("port must be a number from " + std::to_string(kFirstPort) + " to " + std::to_string(kLastPort) +
                      ", a range such as 1-4, " +
                      (devices == DeviceNames::Paths ? "a device such as /dev/ttyUSB0" : "a COM port such as COM5") +
                      " or an address such as tcp://HOST:PORT, not " + std::string(item));
      }
      if (!first || !last) {
        return refuse("port must be a number from " + std::to_string(kFirstPort) + " to " + std::to_string(kLastPort) +
                      " or a range such as 1-4, not " + std::string(item));
      }
      if (*last < *first) return refuse("port range " + std::string(item) + " runs backwards");
      for (int port = *first; port <= *last; ++port) {
        if (!seen.insert(port).second) return refuse("port " + std::to_string(port) + " is named twice");
        ports.push_back(port);
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return ports;
}

std::string PortRangeText(std::vector<int> ports) {
  std::sort(ports.begin(), ports.end());
  std::string text;
  // Network ports by their addresses, after the numbers.
  std::string addresses;
  // Taken from the highest number down and put in front, so the addresses end up in ascending
  // order, each with a comma before it.
  while (!ports.empty() && !AddressOfPort(ports.back()).empty()) {
    addresses.insert(0, AddressOfPort(ports.back())).insert(0, 1, ',');
    ports.pop_back();
  }
  // Each pass writes one run, i to j: 1,2,3,7,8,12 gives "1-3", then "7,8", then "12".
  for (std::size_t i = 0; i < ports.size();) {
    std::size_t j = i;
    while (j + 1 < ports.size() && ports[j + 1] == ports[j] + 1) ++j;
    if (!text.empty()) text += ',';
    text += std::to_string(ports[i]);
    // Two appends: mingw's g++ 12 sees a false overlap in a C string joined before a string.
    if (j > i) text.append(j == i + 1 ? "," : "-").append(std::to_string(ports[j]));
    i = j + 1;
  }
  // The leading comma joins the addresses to the numbers; with no numbers it would make an empty
  // first item, which ParsePorts refuses.
  if (text.empty() && !addresses.empty()) addresses.erase(0, 1);
  return text + addresses;
}

}  // namespace qrv
