// fwbtool ports on Windows: Com N is the system's COMN; which of them exist and what each is.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Commands.h"
#include "serial/PortDevice.h"

namespace fwbtool {

const char* const PortsUsage =
    "  ports              list which of COM1 to COM19 the system has, and the device each is\n";

int RunPorts(const Args& args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: fwbtool\n%s", PortsUsage);
    return ExitUsage;
  }
  std::printf("Com N is \\\\.\\COMN.\n");
  int present = 0;
  for (int port = 1; port <= 19; ++port) {
    const std::string name = "COM" + std::to_string(port);
    char target[1024] = {};
    if (!::QueryDosDeviceA(name.c_str(), target, sizeof target)) continue;
    std::printf("Com %d: %s -> %s\n", port, qrv::PortDevice::Name({}, port).c_str(), target);
    ++present;
  }
  if (present == 0) std::printf("The system has none of COM1 to COM19.\n");
  return ExitOk;
}

}  // namespace fwbtool
