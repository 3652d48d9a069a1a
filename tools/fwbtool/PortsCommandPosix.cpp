// fwbtool ports: which device each port number stands for, and making a number reach one.
#include <cstdio>
#include <optional>
#include <string>

#include "Commands.h"
#include "Console.h"
#include "PortsCommand.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "serial/PortMap.h"
#include "serial/PortsPresent.h"

namespace fwbtool {

using namespace qrv;

const char* const PortsUsage =
    "  ports [--dosdevices DIR]\n"
    "                    list Com 1 to 19 and each higher Com N that DIR has, the\n"
    "                    device each stands for, whether it is there and may be\n"
    "                    opened, then the serial devices no number reaches yet, and\n"
    "                    where the program keeps its files\n"
    "  ports --link N DEVICE [--dosdevices DIR]\n"
    "                    make Com N (1 to 255) stand for DEVICE (a character device\n"
    "                    such as /dev/serial/by-id/usb-...): a link DIR/comN, DIR\n"
    "                    defaulting to the dosdevices/ directory that the uploader\n"
    "                    reads; DEVICE may also be a serial device server's network\n"
    "                    port, rfc2217://HOST:PORT or tcp://HOST:PORT, which the\n"
    "                    link then holds\n"
    "  ports --unlink N [--dosdevices DIR]\n"
    "                    take Com N's link away\n";

namespace {

void List(const std::string& deviceDir, const WritableFiles* files) {
  Printf(stdout, "Com N is %scomN when that exists, else /dev/ttyS<N-1>.\n", deviceDir.c_str());
  Printf(stdout, "A link may also lead to a serial device server's network port: fwbtool ports --link N "
                 "rfc2217://HOST:PORT (or tcp://HOST:PORT).\n");
  if (files && files->perUser)
    Printf(stdout, "The program is installed: Capture.txt, commsUP.txt and dosdevices/ are in your data "
                "directory %s.\n",
                files->dir.c_str());
  else if (files)
    Printf(stdout, "Capture.txt, commsUP.txt and dosdevices/ are in the program's directory %s.\n",
           files->dir.c_str());
  for (int port = kFirstPort; port <= kLastPort; ++port)
    Printf(stdout, "%s\n", PortSummary(DescribePort(deviceDir, port)).c_str());
  for (const PresentPort& p : PresentPorts(deviceDir, kLastPort + 1))
    Printf(stdout, "%s\n", PortSummary(DescribePort(deviceDir, p.port)).c_str());
  const auto unreached = UnreachedSerialDevices(deviceDir);
  if (unreached.empty()) {
    Printf(stdout, "No other serial device (USB adapter) is present.\n");
    return;
  }
  Printf(stdout, "Serial devices that no Com number reaches yet:\n");
  for (const SerialDevice& d : unreached) {
    if (d.path == d.device) Printf(stdout, "  %s\n", d.path.c_str());
    else Printf(stdout, "  %s (%s)\n", d.path.c_str(), d.device.c_str());
  }
  Printf(stdout, "Make Com N one of them with: fwbtool ports --link N DEVICE\n");
}

}  // namespace

int RunPorts(const Args& args) {
  const CommandLine line = ReadCommandLine("ports", args, PortsOptions());
  if (line.exit) return *line.exit;
  if (const std::optional<int> status = PortsLineRefusal(line)) return *status;
  std::string deviceDir = line.value("--dosdevices");
  const bool link = line.has("--link");
  const bool unlink = line.has("--unlink");
  int portNumber = 0;
  if (link || unlink) {
    const std::optional<int> number = PortNumberOf(line.value(link ? "--link" : "--unlink"));
    if (!number) return ExitUsage;
    portNumber = *number;
  }
  const std::string device = link ? line.values("--link").back() : std::string();

  const WritableFiles files = WritableFilesDir();
  const bool ownDir = deviceDir.empty();
  if (ownDir) deviceDir = PortLinksDir(files);
  deviceDir = WithSeparator(deviceDir);
  if (unlink) {
    if (const std::optional<std::string> refusal = UnlinkPort(deviceDir, portNumber)) {
      ReportError(*refusal);
      return ExitFailed;
    }
    Printf(stdout, "%s\n", PortSummary(DescribePort(deviceDir, portNumber)).c_str());
    return ExitOk;
  }
  if (!link) {
    List(deviceDir, ownDir ? &files : nullptr);
    return ExitOk;
  }
  if (ownDir) CreateWritableFilesDir(files);  // raises the one message naming it
  if (const std::optional<std::string> refusal = LinkPort(deviceDir, portNumber, device)) {
    ReportError(*refusal);
    return ExitFailed;
  }
  Printf(stdout, "%s\n", PortSummary(DescribePort(deviceDir, portNumber)).c_str());
  return ExitOk;
}

}  // namespace fwbtool
