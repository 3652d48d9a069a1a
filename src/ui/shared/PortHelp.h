#pragma once
// What the help topic on ports shows in place of its "@ports" line, in this platform's words:
// which device each port number is, the ports present with their names, how to give a port
// another number, and where the program keeps its files.
// Nothing here fails.
#include <string>
#include <vector>

namespace qrv::ui {

std::vector<std::string> PortHelpLines(const std::string& deviceDir);

// Where the help file belongs, for the message that it was not found.
extern const char* const kHelpFilePlace;

// Where a window's operator sees which ports there are, for the text of a port that does not
// exist: a command on Linux, Device Manager's list on Windows.
extern const char* const kPortsListedIn;

}  // namespace qrv::ui
