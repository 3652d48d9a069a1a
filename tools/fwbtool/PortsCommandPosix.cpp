// fwbtool ports: which device each port number stands for, and making a number reach one.
#include <cstdio>
#include <exception>
#include <string>

#include "Commands.h"
#include "platform/ProgramFiles.h"
#include "serial/PortMap.h"

namespace fwbtool {

using namespace qrv;

const char* const PortsUsage =
    "  ports [--dosdevices DIR]\n"
    "                     list Com 1 to 19, the device each stands for, whether it is there\n"
    "                     and may be opened, then the serial devices no number reaches yet\n"
    "  ports --link N DEVICE [--dosdevices DIR]\n"
    "                     make Com N stand for DEVICE (a character device such as\n"
    "                     /dev/serial/by-id/usb-...): a link DIR/comN, DIR defaulting to the\n"
    "                     dosdevices/ directory that the uploader reads\n";

namespace {

int Usage() {
  std::fprintf(stderr, "usage: fwbtool\n%s", PortsUsage);
  return ExitUsage;
}

void List(const std::string& deviceDir, const WritableFiles* files) {
  std::printf("Com N is %scomN when that exists, else /dev/ttyS<N-1>.\n", deviceDir.c_str());
  if (files && files->perUser)
    std::printf("The program is installed: Capture.txt, commsUP.txt and dosdevices/ are in your data "
                "directory %s.\n",
                files->dir.c_str());
  for (int port = kFirstPort; port <= kLastPort; ++port)
    std::printf("%s\n", PortSummary(DescribePort(deviceDir, port)).c_str());
  const auto unreached = UnreachedSerialDevices(deviceDir);
  if (unreached.empty()) {
    std::printf("No other serial device (USB adapter) is present.\n");
    return;
  }
  std::printf("Serial devices that no Com number reaches yet:\n");
  for (const SerialDevice& d : unreached) {
    if (d.path == d.device) std::printf("  %s\n", d.path.c_str());
    else std::printf("  %s (%s)\n", d.path.c_str(), d.device.c_str());
  }
  std::printf("Make Com N one of them with: fwbtool ports --link N DEVICE\n");
}

}  // namespace

int RunPorts(const Args& args) {
  std::string deviceDir, port, device;
  bool link = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--dosdevices" && i + 1 < args.size()) {
      deviceDir = args[++i];
    } else if (a == "--link" && i + 2 < args.size()) {
      link = true;
      port = args[++i];
      device = args[++i];
    } else {
      return Usage();
    }
  }
  int portNumber = 0;
  if (link) {
    try {
      portNumber = std::stoi(port);
    } catch (...) {
    }
    if (portNumber < kFirstPort || portNumber > kLastPort || std::to_string(portNumber) != port) {
      ReportError("port must be a number from 1 to 19, not " + port);
      return ExitUsage;
    }
  }

  const WritableFiles files = WritableFilesDir();
  const bool ownDir = deviceDir.empty();
  if (ownDir) deviceDir = files.dir + "dosdevices";
  if (!deviceDir.ends_with('/')) deviceDir += '/';
  if (!link) {
    List(deviceDir, ownDir ? &files : nullptr);
    return ExitOk;
  }
  if (ownDir) CreateWritableFilesDir(files);  // raises the one message naming it
  LinkPort(deviceDir, portNumber, device);
  std::printf("%s\n", PortSummary(DescribePort(deviceDir, portNumber)).c_str());
  return ExitOk;
}

}  // namespace fwbtool
