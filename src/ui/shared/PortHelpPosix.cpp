#include "PortHelp.h"

#include "platform/ProgramFiles.h"
#include "serial/PortMap.h"
#include "serial/PortsPresent.h"

namespace qrv::ui {

const char* const kHelpFilePlace = "It belongs in the program's directory, or in share/qrv750-upload/ beside its bin/.";

const char* const kPortsListedIn = "fwbtool ports";

std::vector<std::string> PortHelpLines(const std::string& deviceDir) {
  std::vector<std::string> lines;
  lines.push_back(
      "Which port is Com N: port N is the file dosdevices/comN when that exists, usually a link to the real "
      "device; otherwise port N is /dev/ttyS(N-1): Com 1 is /dev/ttyS0, Com 2 is /dev/ttyS1. The command "
      "\"fwbtool ports --link 1 /dev/ttyUSB0\" makes Com 1 a USB adapter (any number from 1 to 255: one above 19 "
      "follows 19 in the port list once it has a link); \"fwbtool ports\" lists every port. Resting the mouse on a "
      "number of the port list shows its device. You need the right to read and write the device (on most "
      "systems: membership of the group dialout).");
  lines.emplace_back();
  const WritableFiles files = WritableFilesDir();
  if (files.perUser) {
    lines.push_back("The program is installed, so the files it writes and the port links you set up live in your "
                    "data directory " + files.dir + ": Capture.txt, commsUP.txt and dosdevices/.");
  } else {
    lines.push_back("The program keeps the files it writes and the port links you set up in its own directory " +
                    files.dir + ": Capture.txt, commsUP.txt and dosdevices/.");
  }
  lines.push_back("The directory of the last firmware file is remembered in RUVadozi.set in your home directory, or "
                  "in " + PerUserFiles().dir + " where your home directory may not be written.");
  lines.emplace_back();
  // deviceDir is joined to "comN" as it stands, so it has to end in a slash for the path to read
  // right.
  lines.push_back("On this computer port N is " + deviceDir + "comN when that exists, else /dev/ttyS<N-1>:");
  lines.emplace_back();
  // Each number of the fixed range gets its line, whether or not a device answers to it.
  for (int port = kFirstPort; port <= kLastPort; ++port)
    lines.push_back("- " + PortSummary(DescribePort(deviceDir, port)));
  // Starting at kLastPort + 1 keeps the ports of the loop above from being listed twice.
  for (const PresentPort& p : PresentPorts(deviceDir, kLastPort + 1))
    lines.push_back("- " + PortSummary(DescribePort(deviceDir, p.port)));
  lines.emplace_back();
  const std::vector<SerialDevice> unreached = UnreachedSerialDevices(deviceDir);
  // With nothing left to link, the heading and the closing command would refer to an empty list,
  // so the text ends here.
  if (unreached.empty()) {
    lines.push_back("No other serial device (USB adapter) is present.");
    return lines;
  }
  lines.push_back("Serial devices that no Com number reaches yet:");
  lines.emplace_back();
  // The device is added in brackets only when it differs from the path: /dev/a leading to
  // /dev/ttyUSB0 gives "- /dev/a (/dev/ttyUSB0)", while equal names give the path alone.
  for (const SerialDevice& d : unreached)
    lines.push_back("- " + d.path + (d.path == d.device ? std::string() : " (" + d.device + ")"));
  lines.emplace_back();
  lines.push_back("Make Com N one of them with the command: fwbtool ports --link N DEVICE");
  return lines;
}

}  // namespace qrv::ui
