// fwbtool ports on Windows: Com N is the system's COMN; which of them exist, what each is, and
// where the program keeps its files.
#include <string>

#include "Commands.h"
#include "Console.h"
#include "platform/ProgramFiles.h"
#include "serial/PortDevice.h"
#include "serial/PortsPresent.h"

namespace fwbtool {

// The upload command reads this to refuse --dosdevices and to choose its usage text.
const bool PortsAreLinks = false;

std::string NotOnThisSystem(const std::string& option) {
  return option + " is not used on Windows: Com N is the system's COMN (fwbtool ports lists them)";
}

const char* const PortsUsage =
    "  ports             list the COM ports of this computer (1 to 255) with their\n"
    "                    device names, and the folder where Capture.txt and\n"
    "                    commsUP.txt are kept\n";

// Takes no arguments here. The two options known from the other system get a message of their own,
// and anything else gets the usage text; both end with ExitUsage.
int RunPorts(const Args& args) {
  if (!args.empty()) {
    if (args.front() == "--link" || args.front() == "--dosdevices") {
      // --link has its own answer because Windows offers another way to the same end; --dosdevices
      // gets the general text that the upload command also uses.
      ReportError(args.front() == "--link"
                      ? "--link is not used on Windows: give a port another number in Device Manager"
                      : NotOnThisSystem(args.front()));
      return ExitUsage;
    }
    Printf(stderr, "usage: fwbtool\n%s", PortsUsage);
    return ExitUsage;
  }
  // Each backslash is doubled for the string literal, so the operator reads \\.\COMN.
  Printf(stdout, "Com N is \\\\.\\COMN.\n");
  // Kept in a variable because it is used twice: for the list, and to say so when there is none.
  const auto ports = qrv::PresentPorts({});
  for (const qrv::PresentPort& p : ports)
    Printf(stdout, "Com %d: %s -> %s\n", p.port, qrv::PortDevice::Name({}, p.port).c_str(), p.name.c_str());
  if (ports.empty()) Printf(stdout, "The system has no COM port.\n");
  Printf(stdout, "To give a port another number: Device Manager, Ports (COM & LPT), the port's Properties, "
                 "Port Settings, Advanced.\n");
  const qrv::WritableFiles files = qrv::WritableFilesDir();
  Printf(stdout, "Capture.txt and commsUP.txt are kept in %s (%s).\n", files.dir.c_str(),
         files.perUser ? "your own folder: the program's folder may not be written" : "the program's folder");
  return ExitOk;
}

}  // namespace fwbtool
