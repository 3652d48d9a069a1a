#pragma once
// What the report of a line station needs from the system: the machine's name, and a file
// put in place of another whole, so that a reader finds the old one or the new one, never a part.
#include <string>

namespace qrv {

std::string HostName();

// Renames `from` over `to` (replacing it); raises FileError with the system's text.
void MoveOver(const std::string& from, const std::string& to);

}  // namespace qrv
