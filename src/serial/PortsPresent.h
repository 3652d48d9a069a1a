#pragma once
// The COM ports this computer has beyond the window's fixed 1 to 19: USB serial adapters on
// Windows usually get higher numbers. The window's port list, its tooltips, the help topic on
// ports and fwbtool ports all take them from here.
// Nothing here fails: what cannot be read is not listed.
#include <string>
#include <vector>

namespace qrv {

// The highest port number the port component takes (one byte, as Windows numbers COM ports).
inline constexpr int kHighestPort = 255;

struct PresentPort {
  int port = 0;
  // The device's friendly name where the system has one ("USB Serial Port (COM23)"), else
  // what the number stands for (the system's device "\Device\VCP0", a link's target).
  std::string name;
};

// The COM ports present on this computer from `first` to 255, in order. Windows: the system's
// serial ports (HARDWARE\DEVICEMAP\SERIALCOMM) and COM device names, with SetupAPI's friendly
// names; Linux: each <deviceDir>comN entry (deviceDir ends in '/').
std::vector<PresentPort> PresentPorts(const std::string& deviceDir, int first = 1);

// Whether PresentPorts would list `port`, looked at alone: a few system calls rather than a
// look at every number, for a few ports looked at many times a minute.
bool PortPresent(const std::string& deviceDir, int port);

// The window's port list: "1" to "19", then each present port above 19 (MorePortItems).
std::vector<std::string> PortListItems(const std::string& deviceDir);
std::vector<std::string> MorePortItems(const std::string& deviceDir);

}  // namespace qrv
