#include "PortHelp.h"

#include "platform/ProgramFiles.h"
#include "serial/PortsPresent.h"

namespace qrv::ui {

const char* const kHelpFilePlace = "It belongs in the program's folder.";

// A desktop user finds the ports in Device Manager, each with its COM number.
const char* const kPortsListedIn = "Device Manager, Ports (COM & LPT)";

std::vector<std::string> PortHelpLines(const std::string& deviceDir) {
  std::vector<std::string> lines;
  lines.push_back("Which port is Com N: the serial port that Windows calls COMn, so Com 5 is COM5. A USB adapter "
                  "gets its number when it is first plugged in, often one above 19; such a port follows 19 in the "
                  "port list. Device Manager lists the ports under Ports (COM & LPT). The ports of this computer "
                  "now:");
  lines.emplace_back();
  const std::vector<PresentPort> ports = PresentPorts(deviceDir);
  for (const PresentPort& p : ports) lines.push_back("- Com " + std::to_string(p.port) + ": " + p.name);
  if (ports.empty()) lines.push_back("- none: plug the adapter in (Windows then gives it a number) and open Help again");
  lines.emplace_back();
  lines.push_back("To give a port another number: open Device Manager, Ports (COM & LPT), the port's Properties, "
                  "Port Settings, Advanced, COM Port Number. The command \"fwbtool ports\" lists the ports too.");
  lines.push_back("A number may also stand for a serial device server's network port (its address is shown above): "
                  "\"fwbtool ports --link N rfc2217://HOST:PORT\" (or tcp://HOST:PORT) makes Com N that port, "
                  "\"fwbtool ports --unlink N\" gives the number back to Windows.");
  lines.emplace_back();
  const WritableFiles files = WritableFilesDir();
  lines.push_back("The program keeps the capture file Capture.txt and the remembered port commsUP.txt in " + files.dir +
                  (files.perUser ? " (your own folder: the program's folder may not be written)." : " (the program's folder).") +
                  " The folder of the last firmware file is remembered in C:\\RUVadozi.set, or in " +
                  PerUserFiles().dir + " where C:\\ may not be written.");
  return lines;
}

}  // namespace qrv::ui
