#pragma once
// The ports of a line (fwbtool upload's --port, the line window's range box): each value is a
// number, a range, a network port's address, or a list of them ("3", "1-4", "1-4,7",
// "1,rfc2217://bench:2001"); together they name every port once. An address is given its
// number by AddressPort.
// The main window offers ports 1 to 19; a production line with a hub of adapters has more, so a
// line takes every number the port component holds (one byte), as Windows numbers its COM ports
// up to 255.
// Failures: as every check of the line, a refusal text for the operator; ParsePorts gives the
// ports or it.
#include <string>
#include <vector>

#include "platform/OrRefusal.h"

namespace qrv {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 255;

// Which device names a value may also be (fwbtool's --port; the line window takes numbers and
// addresses only). Paths: a device path that names the device itself (/dev/ttyUSB0,
// /dev/serial/by-id/...); it is given its number as an address is, and named as given.
// ComNames: a Windows COM name (COM5, \\.\COM5), which is port 5.
enum class DeviceNames { None, Paths, ComNames };

// The ports that `values` name, in the order given; or why they name none.
OrRefusal<std::vector<int>> ParsePorts(const std::vector<std::string>& values, DeviceNames devices = DeviceNames::None);

// The ports as one value that ParsePorts takes back, in the order of their numbers, three or more
// in a row as a range: "1-8,12", "7,8".
std::string PortRangeText(std::vector<int> ports);

}  // namespace qrv
