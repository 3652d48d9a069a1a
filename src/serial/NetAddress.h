#pragma once
// A port that is an address on the network: a serial device server's TCP port. It is spoken to
// with Telnet's COM-PORT-OPTION (RFC 2217), which sets the server's serial line as a local port
// is set, or as raw bytes, the server's line being set up on the server.
// Failures: as every parse and set-up of the serial layer, a refusal text (one line, naming the
// cause): ParseNetAddress gives the address or it; the device calls answer with codes instead.
#include <string>
#include <string_view>

#include "platform/OrRefusal.h"

namespace qrv {

enum class NetKind { Rfc2217, Raw };

struct NetAddress {
  NetKind kind = NetKind::Raw;
  std::string host;     // a name, or an IPv4 or IPv6 address (without its brackets)
  std::string service;  // the TCP port, digits
  std::string text;     // as given: rfc2217://HOST:PORT or tcp://HOST:PORT
};

// Whether text names a network port at all (rfc2217:// or tcp://), well formed or not.
bool IsNetAddress(std::string_view text);

// rfc2217://HOST:PORT or tcp://HOST:PORT; HOST a name, an IPv4 address or a bracketed IPv6
// address, PORT 1 to 65535. A refusal names the text and why it is no address, in one line.
OrRefusal<NetAddress> ParseNetAddress(std::string_view text);

// The run, its capture files and its report count ports by number. So a network port named by
// its address where a port number is asked for (fwbtool upload --port rfc2217://...) gets a
// number of its own for the process, above every port number of the system. The same address
// gets the same number.
inline constexpr int kFirstAddressPort = 1001;
int AddressPort(const std::string& address);
// The address that AddressPort gave port, or empty.
std::string AddressOfPort(int port);
// How the operator knows a port: "com3", or its address.
std::string PortLabel(int port);
// How a sentence names a port: "Com 3", or its address.
std::string PortName(int port);

// Windows has no links of its own for port numbers, and a file there may not even be named comN.
// So the numbers linked to network ports are kept in the file kNetLinksFile in the port
// directory, one line "N ADDRESS" per port.
inline constexpr const char* kNetLinksFile = "netports.txt";
// The links file of deviceDir as it stands (empty when there is none).
std::string NetLinksText(const std::string& deviceDir);
// The address that links gives port, or empty.
std::string LinkedAddress(const std::string& links, int port);
// links with port linked to address instead, in the order of the numbers; with an empty address,
// with port no longer linked.
std::string WithLink(const std::string& links, int port, const std::string& address);

}  // namespace qrv
