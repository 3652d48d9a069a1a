// What the option reader knows of Linux: port N is a link in a folder of the user's.
#include "Commands.h"

namespace fwbtool {

const bool PortsAreLinks = true;

std::string NotOnThisSystem(const std::string& option) { return option + " is not used on this system"; }

}  // namespace fwbtool
