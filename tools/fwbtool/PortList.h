#pragma once
// The ports of fwbtool upload: each --port value is a number, a range or a list of both
// ("3", "1-4", "1-4,7"); together they name every port once. The window offers ports 1 to 19;
// a production line with a hub of adapters has more, so the command line takes every number
// the port component holds (one byte), as Windows numbers its COM ports up to 255.
#include <string>
#include <vector>

namespace fwbtool {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 255;

struct PortList {
  std::vector<int> ports;  // in the order given
  std::string error;       // why the values were refused; empty when they were taken
};

PortList ParsePorts(const std::vector<std::string>& values);

}  // namespace fwbtool
