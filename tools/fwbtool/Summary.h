#pragma once
// The end of fwbtool's run over several ports as the terminal shows it: the table for the
// operator and the one line of result for a script.
#include <string>
#include <vector>

#include "line/PortUpload.h"

namespace fwbtool {

// One row per port: port, outcome, blocks sent of the file's, resends, seconds, and how it
// ended in fwbtool's words (EndWords).
std::string SummaryTable(const std::vector<qrv::PortResult>& results);

// "result: 28/32 complete; failed com29; connection lost com30,com32", the other outcomes in
// the order of OutcomeText's list, each with its ports in the order given.
std::string ResultLine(const std::vector<qrv::PortResult>& results);

}  // namespace fwbtool
