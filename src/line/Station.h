#pragma once
// What the report of a line station needs from the system: the machine's name, and the
// station's name, which is that unless the operator gave another.
// Nothing here fails: a name the system cannot give comes back empty.
#include <string>

namespace qrv {

std::string HostName();

// The station a report names: `chosen` (fwbtool upload's --station, station= in lineUP.txt) when
// it is given and printable, else the machine's name.
std::string StationName(const std::string& chosen);

// Whether text is whole UTF-8, as a JSON string must be.
bool IsUtf8(const std::string& text);

// A name to print and to put in a report as it is: UTF-8 without control characters.
bool IsPrintableName(const std::string& name);

// The station's name as a part of a file name, so that stations sharing one folder keep their
// files apart and no name can lead elsewhere. ASCII letters, digits, '-' and '_' are kept, and
// so are the other letters of a printable name. Every other character becomes '_': separators,
// dots, spaces, controls, what Windows refuses in a name. At most 64 bytes, never empty.
std::string StationInFileName(const std::string& station);

}  // namespace qrv
