#pragma once
// The simulator's life: the device, the link, the loop that moves bytes between the device
// and the simulated modem, the flash file and the lines on standard output.
#include <iosfwd>
#include <string>
#include <string_view>

#include "FlashLoader.h"
#include "ModemOptions.h"

namespace qrv::modem {

// Runs until --once is done, --hangup-at hangs up, or SIGINT/SIGTERM/SIGHUP; returns the exit
// status. `out` gets the ready line and one summary line per upload, `err` the failures.
int RunModem(const ModemOptions& options, std::ostream& out, std::ostream& err);

// "qrv750-modem: upload complete: 12 blocks, 2 resends, 1 bad blocks" + flashNote
std::string SummaryLine(std::string_view outcome, const UploadCounts& counts, std::string_view flashNote);
std::string_view OutcomeText(UploadEnd end);

}  // namespace qrv::modem
