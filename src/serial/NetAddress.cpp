#include "serial/NetAddress.h"

#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace qrv {

namespace {
constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kRawScheme = "tcp://";

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool Ipv6Character(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}
}  // namespace

bool IsNetAddress(std::string_view text) { return text.starts_with(kRfc2217Scheme) || text.starts_with(kRawScheme); }

OrRefusal<NetAddress> ParseNetAddress(std::string_view text) {
  auto refuse = [&](const std::string& why) -> OrRefusal<NetAddress> {
    return Refusal{std::string(text) + " is not a network port: " + why};
  };
  NetAddress address;
  address.text = std::string(text);
  std::string_view rest;
  if (text.starts_with(kRfc2217Scheme)) {
    address.kind = NetKind::Rfc2217;
    rest = text.substr(kRfc2217Scheme.size());
  } else if (text.starts_with(kRawScheme)) {
    address.kind = NetKind::Raw;
    rest = text.substr(kRawScheme.size());
  } else {
    return refuse("it must begin rfc2217:// or tcp://");
  }
  std::string_view host;
  std::size_t colon;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return refuse("the IPv6 address has no closing ]");
    host = rest.substr(1, close - 1);
    bool ipv6 = host.find(':') != std::string_view::npos;
    for (char c : host) ipv6 = ipv6 && Ipv6Character(c);
    // Appended piece by piece: mingw's g++ 12 sees a false overlap in "[" + a temporary.
    if (!ipv6) return refuse(std::string(1, '[').append(host).append("] is not an IPv6 address"));
    colon = close + 1;
    if (colon >= rest.size() || rest[colon] != ':') return refuse("it needs :PORT after the address");
  } else {
    colon = rest.rfind(':');
    if (colon == std::string_view::npos) return refuse("it needs :PORT after the host");
    host = rest.substr(0, colon);
    if (host.find(':') != std::string_view::npos) return refuse("an IPv6 address goes in brackets: [::1]:PORT");
    if (host.empty()) return refuse("it needs a host before :PORT");
    for (char c : host) {
      if (!NameCharacter(c)) return refuse("the host may hold letters, digits, '-', '.' and '_' only");
    }
  }
  const std::string_view port = rest.substr(colon + 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || port.front() == '0' || value < 1 ||
      value > 65535)
    return refuse("the port must be a number from 1 to 65535, not " + std::string(port));
  address.host = std::string(host);
  address.service = std::string(port);
  return address;
}

namespace {
std::mutex addressesMutex;
std::vector<std::string>& Addresses() {
  static std::vector<std::string> addresses;  // AddressPort's numbers, from kFirstAddressPort
  return addresses;
}
}  // namespace

int AddressPort(const std::string& address) {
  std::lock_guard lock(addressesMutex);
  auto& addresses = Addresses();
  std::size_t i = 0;
  while (i < addresses.size() && addresses[i] != address) ++i;
  if (i == addresses.size()) addresses.push_back(address);
  return kFirstAddressPort + static_cast<int>(i);
}

std::string AddressOfPort(int port) {
  std::lock_guard lock(addressesMutex);
  const auto& addresses = Addresses();
  if (port < kFirstAddressPort || port - kFirstAddressPort >= static_cast<int>(addresses.size())) return {};
  return addresses[static_cast<std::size_t>(port - kFirstAddressPort)];
}

namespace {
// The lines of a links file that are "N ADDRESS", by number.
std::vector<std::pair<int, std::string>> Links(const std::string& links) {
  std::vector<std::pair<int, std::string>> found;
  std::size_t at = 0;
  while (at < links.size()) {
    std::size_t end = links.find('\n', at);
    if (end == std::string::npos) end = links.size();
    std::string_view line(links.data() + at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    int port = 0;
    if (space == std::string_view::npos) continue;
    const auto [stop, ec] = std::from_chars(line.data(), line.data() + space, port);
    if (ec != std::errc() || stop != line.data() + space || !ParseNetAddress(line.substr(space + 1))) continue;
    found.emplace_back(port, std::string(line.substr(space + 1)));
  }
  return found;
}
}  // namespace

std::string NetLinksText(const std::string& deviceDir) {
  std::ifstream file(Utf8Path(deviceDir + kNetLinksFile), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string LinkedAddress(const std::string& links, int port) {
  for (auto& [number, address] : Links(links)) {
    if (number == port) return address;
  }
  return {};
}

std::string WithLink(const std::string& links, int port, const std::string& address) {
  std::vector<std::pair<int, std::string>> all = Links(links);
  std::erase_if(all, [port](const auto& link) { return link.first == port; });
  if (!address.empty()) all.emplace_back(port, address);
  std::sort(all.begin(), all.end());
  std::string text;
  for (const auto& [number, linked] : all) text.append(std::to_string(number)).append(" ").append(linked).append("\r\n");
  return text;
}

std::string PortName(int port) {
  const std::string address = AddressOfPort(port);
  return address.empty() ? "Com " + std::to_string(port) : address;
}

std::string PortLabel(int port) {
  const std::string address = AddressOfPort(port);
  return address.empty() ? "com" + std::to_string(port) : address;
}

}  // namespace qrv
