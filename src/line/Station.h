#pragma once
// What the report of a line station needs from the system: the machine's name.
#include <string>

namespace qrv {

std::string HostName();

}  // namespace qrv
