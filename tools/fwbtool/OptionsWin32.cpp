// What the option reader knows of Windows: port N is the system's COMn, never a link.
#include "Commands.h"

namespace fwbtool {

const bool PortsAreLinks = false;

std::string NotOnThisSystem(const std::string& option) {
  return option + " is not used on Windows: Com N is the system's COMn (fwbtool ports lists them)";
}

}  // namespace fwbtool
