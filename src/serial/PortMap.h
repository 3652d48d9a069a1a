#pragma once
// What each port number stands for on this machine. An operator with a USB adapter finds here
// which number is which device, and makes a number reach it. The port list's tooltips, the help
// topic on ports and fwbtool ports all say it in these words.
// Failures: as every parse and set-up of the serial layer, a refusal text: LinkPort and
// UnlinkPort give one line naming the path at fault, nothing when done. A port that cannot be
// used says why in its PortInfo's problem.
#include <optional>
#include <string>
#include <vector>

namespace qrv {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 19;

// <deviceDir>comN when that entry exists (even as a link that leads nowhere: an unplugged
// adapter is reported as missing rather than quietly replaced by another port), else
// /dev/ttyS<N-1>. A link whose target is a network port's address (rfc2217://HOST:PORT,
// tcp://HOST:PORT) gives that address, and so does a number given to an address for this run
// (AddressPort). deviceDir ends in '/'.
std::string PortDevicePath(const std::string& deviceDir, int port);

struct PortInfo {
  int port = 0;
  std::string entry;    // <deviceDir>comN when it exists; empty when the port is /dev/ttyS<N-1>
  std::string target;   // where the entry's link leads, as the link says it; empty for no link
  std::string device;   // what is opened
  bool present = false; // a character device is there
  bool mayOpen = false; // and this user may read and write it
  bool network = false; // a network port (rfc2217:// or tcp://): device is its address
  std::optional<std::string> problem;  // why the port cannot be used, with the usual remedy
};

PortInfo DescribePort(const std::string& deviceDir, int port);

// The usual remedy when this user may not open device: "join the group dialout (sudo adduser
// USER dialout, then log in again)" with the device's group and this user's name, or, when
// no group may open it, that it needs read and write permission.
std::string PortAccessRemedy(const std::string& device);

// One line: "Com 3: <dir>com3 -> /dev/ttyUSB0, present, you may open it", or with the problem.
std::string PortSummary(const PortInfo& info);

struct SerialDevice {
  std::string path;    // /dev/serial/by-id/usb-..., /dev/ttyUSB0, /dev/ttyACM0
  std::string device;  // the device it leads to (itself when no link)
};

// The USB serial devices present under devRoot (serial/by-id/*, ttyUSB*, ttyACM*) that no port
// (1 to 19, or a higher one that deviceDir has) reaches yet. Their stable by-id names come first,
// and a device that has a by-id name is listed only under it.
std::vector<SerialDevice> UnreachedSerialDevices(const std::string& deviceDir, const std::string& devRoot = "/dev");

// Makes port N stand for device: <deviceDir>comN becomes a symbolic link to it. A link already
// there is replaced; anything else there is left alone and refused. deviceDir is created when
// missing. device is a character device (a relative name is taken from the current directory)
// or a network port's address, which the link then holds as its target. Nothing when it is
// made, else why not.
[[nodiscard]] std::optional<std::string> LinkPort(const std::string& deviceDir, int port, const std::string& device);
// Takes port N's link away, so that it is /dev/ttyS<N-1> again; anything but a link is refused.
[[nodiscard]] std::optional<std::string> UnlinkPort(const std::string& deviceDir, int port);

}  // namespace qrv
