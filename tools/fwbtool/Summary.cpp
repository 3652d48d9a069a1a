/*
 * Formats the results twice without keeping state: as a fixed-width table, and as one line that
 * counts the complete ports and groups the others by outcome.
 */
#include "Summary.h"

#include <cstdio>

#include "PortWords.h"
#include "serial/NetAddress.h"

namespace fwbtool {

using namespace qrv;

std::string SummaryTable(const std::vector<PortResult>& results) {
  std::string table = "port   outcome          blocks sent  resends  seconds  how it ended\n";
  for (const PortResult& r : results) {
    char row[128];
    const std::string blocks = std::to_string(r.blocksSent) + " of " + std::to_string(r.blockCount);
    // Widths are minimums, so a long port label shifts its row; the end words are joined outside
    // the buffer, whose size therefore cannot cut them.
    std::snprintf(row, sizeof row, "%-6s %-16s %11s %8d %8.1f  ", PortLabel(r.port).c_str(), OutcomeText(r.outcome), blocks.c_str(),
                  r.resends, r.seconds);
    table += row + EndWords(r.outcome, r.end) + '\n';
  }
  return table;
}

std::string ResultLine(const std::vector<PortResult>& results) {
  std::size_t complete = 0;
  for (const PortResult& r : results) complete += r.outcome == Outcome::Complete;
  std::string line = "result: " + std::to_string(complete) + "/" + std::to_string(results.size()) + " complete";
  for (Outcome outcome : kOutcomes) {
    if (outcome == Outcome::Complete) continue;
    // Starts empty for each outcome, so one that no port had adds nothing: three ports with com2
    // failed give "result: 2/3 complete; failed com2".
    std::string ports;
    for (const PortResult& r : results) {
      if (r.outcome == outcome) ports.append(ports.empty() ? "" : ",").append(PortLabel(r.port));
    }
    if (!ports.empty()) line += std::string("; ") + OutcomeText(outcome) + " " + ports;
  }
  return line;
}

}  // namespace fwbtool
