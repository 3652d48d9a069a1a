// fwbtool ports on Windows: Com N is the system's COMn; which of them exist, what each is, and
// where the program keeps its files.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "PortsCommand.h"
#include "platform/ProgramFiles.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"
#include "serial/NetAddress.h"
#include "serial/PortDevice.h"
#include "serial/PortsPresent.h"

namespace fwbtool {

const char* const PortsUsage =
    "  ports             list the COM ports of this computer (1 to 255) with their\n"
    "                    device names, and the folder where Capture.txt and\n"
    "                    commsUP.txt are kept, and the ports linked to network ports\n"
    "  ports --link N rfc2217://HOST:PORT (or tcp://HOST:PORT)\n"
    "                    make Com N (1 to 255) a serial device server's network\n"
    "                    port: a line of the file netports.txt that fwbtool ports\n"
    "                    names holds the address, and every program that opens\n"
    "                    Com N reaches it\n"
    "  ports --unlink N  take that link away: Com N is the system's COMn again\n";

namespace {

// Com N linked to a network port, or given back to the system: a line of the links file.
int Link(const CommandLine& line) {
  const bool unlink = line.has("--unlink");
  std::vector<std::string> args = line.values(unlink ? "--unlink" : "--link");
  args.insert(args.begin(), unlink ? "--unlink" : "--link");
  const std::optional<int> port = PortNumberOf(args[1]);
  if (!port) return ExitUsage;
  const qrv::WritableFiles files = qrv::WritableFilesDir();
  const std::string dir = qrv::PortLinksDir(files);
  const std::string links = qrv::NetLinksText(dir);
  if (unlink && qrv::LinkedAddress(links, *port).empty()) {
    ReportError("Com " + args[1] + " is not linked to a network port (" + dir + qrv::kNetLinksFile + ")");
    return ExitFailed;
  }
  if (!unlink) {
    if (!qrv::IsNetAddress(args[2])) {
      return UsageError("ports", "--link on Windows makes Com N a network port (rfc2217://HOST:PORT or "
                                 "tcp://HOST:PORT), not " + args[2] + ": give a COM port another number in Device Manager");
    }
    if (const qrv::OrRefusal<qrv::NetAddress> address = qrv::ParseNetAddress(args[2]); !address)
      return UsageError("ports", "cannot link Com " + args[1] + ": " + *address.refusal());
  }
  qrv::CreateWritableFilesDir(files);
  // Without its trailing separator: mingw's create_directories fails on one.
  std::error_code error;
  std::filesystem::create_directories(qrv::Utf8Path(dir.substr(0, dir.size() - 1)), error);
  if (error) {
    ReportError("cannot create the folder " + dir + ": " + error.message());
    return ExitFailed;
  }
  qrv::WriteWhole(dir + qrv::kNetLinksFile, qrv::WithLink(links, *port, unlink ? std::string() : args[2]));
  Printf(stdout, "Com %d: %s\n", *port, qrv::PortDevice::Name(dir, *port).c_str());
  return ExitOk;
}

}  // namespace

int RunPorts(const Args& args) {
  const CommandLine line = ReadCommandLine("ports", args, PortsOptions());
  if (line.exit) return *line.exit;
  if (const std::optional<int> status = PortsLineRefusal(line)) return *status;
  if (line.has("--link") || line.has("--unlink")) return Link(line);
  Printf(stdout, "Com N is \\\\.\\COMn, so Com 5 is \\\\.\\COM5.\n");
  const auto ports = qrv::PresentPorts({});
  for (const qrv::PresentPort& p : ports)
    Printf(stdout, "Com %d: %s -> %s\n", p.port, qrv::PortDevice::Name({}, p.port).c_str(), p.name.c_str());
  if (ports.empty()) Printf(stdout, "The system has no COM port.\n");
  const std::string linksDir = qrv::PortLinksDir(qrv::WritableFilesDir());
  const std::string links = qrv::NetLinksText(linksDir);
  for (int port = 1; port <= qrv::kHighestPort; ++port) {
    if (const std::string address = qrv::LinkedAddress(links, port); !address.empty())
      Printf(stdout, "Com %d: %s, a serial device server's port on the network\n", port, address.c_str());
  }
  Printf(stdout, "Numbers linked to network ports (fwbtool ports --link N rfc2217://HOST:PORT) are kept in %s%s.\n",
         linksDir.c_str(), qrv::kNetLinksFile);
  Printf(stdout, "To give a port another number: Device Manager, Ports (COM & LPT), the port's Properties, "
                 "Port Settings, Advanced.\n");
  const qrv::WritableFiles files = qrv::WritableFilesDir();
  Printf(stdout, "Capture.txt and commsUP.txt are kept in %s (%s).\n", files.dir.c_str(),
         files.perUser ? "your own folder: the program's folder may not be written" : "the program's folder");
  return ExitOk;
}

}  // namespace fwbtool
