#pragma once
// The units of a run: the serial number on each modem's label, given to its port. What refuses
// them before any port opens (a unit that is no unit number, one unit on two ports, a port
// without one where one is required, a unit that has had this firmware already), and the ledger
// line each port's end adds. fwbtool upload and the line window call the same.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "line/Ledger.h"
#include "line/RunPlan.h"

namespace qrv {

// At most this many bytes make a unit number: a label's serial number, not a text.
inline constexpr std::size_t kMostUnitBytes = 64;

// Why `unit` cannot be a unit number: it is empty, longer than kMostUnitBytes, not printable
// text (a control character, bytes that are not UTF-8), or it has spaces at its ends (which
// would make "U-0001 " another unit than "U-0001"). Nothing when it may be.
std::optional<std::string> UnitRefusal(const std::string& unit);

// `text` without the spaces and tabs around it: what a reader or a hand typed, as the unit.
std::string UnitOf(const std::string& text);

// Every ledger of line stations in `folder` (the files named "ledger-*.csv", those of the
// stations sharing it included), in the order of their names; none when it cannot be read.
std::vector<std::string> LedgersIn(const std::string& folder);

// The unit on each of the plan's ports, in their order; empty for a port without one.
std::vector<std::string> UnitsOf(const RunPlan& plan);

// What refuses the units of `plan`, one line each, in the order of its ports: a unit that is no
// unit number, a unit on a port the run does not have, one unit on two ports, and, with
// unitRequired, the ports without one (one line naming them all). Empty when the plan may go.
std::vector<std::string> UnitsRefusals(const RunPlan& plan);

// Of the units of `plan`, those that completed an upload of the firmware `fileSha256` before, by
// the ledgers at `ledgers` (LastCompleteFlash): each one's last such line, in the order of the
// plan's ports. Each ledger is read once. Raises FileError when a ledger cannot be read.
std::vector<LedgerLine> FlashedAlready(const RunPlan& plan, const std::string& fileSha256,
                                       const std::vector<std::string>& ledgers);

// The ledger lines of one run: each port's line added as the port ends, once, whichever thread
// comes first (the port's own, or the one that says the end of a run stopped twice).
class LedgerOfRun {
public:
  // The run of `facts`, its firmware's facts in (AddFirmwareFacts), has `ports` ports; its
  // lines go to the ledger at `path` (PrepareLedger has let it) and name the report at `report`
  // without its folder (empty: no report).
  LedgerOfRun(std::string path, RunFacts facts, const std::string& report, std::size_t ports);
  // The same, each line going to the ledger `pathOf` names for its port's result (a line
  // station's ledger of the day the port ended). pathOf runs on the adding thread.
  using PathOf = std::function<std::string(const PortResult& result)>;
  LedgerOfRun(PathOf pathOf, RunFacts facts, const std::string& report, std::size_t ports);
  LedgerOfRun(const LedgerOfRun&) = delete;
  LedgerOfRun& operator=(const LedgerOfRun&) = delete;

  // Any thread: adds the line of `result`, the end of the run's port at `index`, unless that
  // port's line is in already. When it cannot be added: the text that says so.
  std::optional<std::string> portEnded(std::size_t index, const PortResult& result);
  // Any thread: adds the lines of every port of `results` (the run's ports, in order) whose line
  // is not in yet, for a run whose end is said before its ports have ended. After the first
  // that cannot be added none is tried (each would wait for the ledger's lock again); the text
  // says so. Nothing is added after this.
  std::optional<std::string> rest(const std::vector<PortResult>& results);
  // Whether a line could not be added; the text of the first that could not.
  bool failed() const;
  std::optional<std::string> firstFailure() const;
  // The ledger of the first constructor; empty for the second's.
  const std::string& path() const { return path_; }

private:
  std::optional<std::string> add(std::size_t index, const PortResult& result);

  const std::string path_;
  const PathOf pathOf_;
  const RunFacts facts_;
  const std::string report_;
  mutable std::mutex mutex_;  // held while a line is added, so that a port's line goes in once
  std::vector<bool> added_;
  bool failed_ = false;
  std::optional<std::string> firstFailure_;
};

}  // namespace qrv
