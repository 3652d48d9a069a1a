/*
 * Checks which unit goes on which port, looks up earlier flashes of those units, and adds a ledger
 * line for each port's end. The checks work on the plan alone and gather their refusals, so that
 * the operator sees them together. LedgerOfRun is shared between threads: portEnded and rest both
 * go through add under one mutex, and the flags in added_ decide who writes a port's line.
 */
#include "line/Units.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>

#include "line/Station.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "serial/NetAddress.h"

namespace qrv {

std::optional<std::string> UnitRefusal(const std::string& unit) {
  if (unit.empty()) return "a unit number cannot be empty";
  if (unit.size() > kMostUnitBytes) {
    return "a unit number has at most " + std::to_string(kMostUnitBytes) + " bytes; this one has " +
           std::to_string(unit.size());
  }
  // The ledger and the report show it as it is, and a terminal prints it.
  if (!IsPrintableName(unit)) return "a unit number is printable text";
  // The empty unit was refused above, so front() and back() have a character to read.
  if (unit.front() == ' ' || unit.back() == ' ') return "a unit number has no spaces at its ends";
  return std::nullopt;
}

std::string UnitOf(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // A character to keep exists here, so the second search cannot fail. For " U-1 " the first is at
  // 1 and the last at 3, which gives a length of 3.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> LedgersIn(const std::string& folder) {
  std::vector<std::string> ledgers;
  std::error_code error;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop just ends.
  for (std::filesystem::directory_iterator it(Utf8Path(folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::u8string leaf8 = it->path().filename().u8string();
    const std::string leaf(leaf8.begin(), leaf8.end());
    if (!leaf.starts_with("ledger-") || !leaf.ends_with(".csv")) continue;
    const std::u8string path = it->path().u8string();
    ledgers.emplace_back(path.begin(), path.end());
  }
  // A directory is listed in no particular order.
  std::sort(ledgers.begin(), ledgers.end());
  return ledgers;
}

std::vector<std::string> UnitsRefusals(const RunPlan& plan) {
  std::vector<std::string> refusals;
  std::map<std::string, int> portOf;  // each unit's first port, in the order of the plan's ports
  std::string without;
  for (int port : plan.ports) {
    const auto unit = plan.units.find(port);
    if (unit == plan.units.end()) {
      without.append(without.empty() ? "" : ", ").append(PortLabel(port));
      continue;
    }
    if (const std::optional<std::string> refusal = UnitRefusal(unit->second)) {
      refusals.push_back(PortLabel(port) + ": " + *refusal);
      continue;
    }
    // emplace leaves an existing entry alone, so a repeat is reported against the unit's first
    // port: one unit on ports 1, 2 and 3 gives two lines, 1 with 2 and 1 with 3. Units refused
    // above do not get here.
    const auto [first, added] = portOf.emplace(unit->second, port);
    if (!added) {
      refusals.push_back("unit " + unit->second + " is given to " + PortLabel(first->second) + " and to " +
                         PortLabel(port) + ": one unit is on one port");
    }
  }
  // This pass follows the map, so its lines come by port number, after those of the run's own
  // ports.
  for (const auto& [port, unit] : plan.units) {
    if (std::find(plan.ports.begin(), plan.ports.end(), port) == plan.ports.end()) {
      refusals.push_back("unit " + unit + " is given to " + PortLabel(port) + ", which is not a port of this run");
    }
  }
  if (plan.unitRequired && !without.empty()) refusals.push_back("a unit is required, and none is given to " + without);
  return refusals;
}

std::vector<std::string> UnitsOf(const RunPlan& plan) {
  std::vector<std::string> units;
  for (int port : plan.ports) {
    const auto unit = plan.units.find(port);
    // A port without a unit still takes its place, so that index i here is index i of plan.ports.
    units.push_back(unit == plan.units.end() ? std::string() : unit->second);
  }
  return units;
}

std::vector<LedgerLine> FlashedAlready(const RunPlan& plan, const std::string& fileSha256,
                                       const std::vector<std::string>& ledgers) {
  std::vector<LedgerLine> flashed;
  // A unit with no earlier complete flash comes back as an empty optional and is left out, so the
  // result may be shorter than the list of ports.
  for (std::optional<LedgerLine>& line : LastCompleteFlashes(ledgers, UnitsOf(plan), fileSha256)) {
    if (line) flashed.push_back(std::move(*line));
  }
  return flashed;
}

namespace {

std::string LeafOf(const std::string& path) {
  if (path.empty()) return {};
  const std::u8string leaf = Utf8Path(path).filename().u8string();
  return std::string(leaf.begin(), leaf.end());
}

}  // namespace

// The fixed path is wrapped as a PathOf, so that add has one way to ask for the ledger. The lambda
// holds this object's address, which a copied or moved object would leave pointing at the old one.
LedgerOfRun::LedgerOfRun(std::string path, RunFacts facts, const std::string& report, std::size_t ports)
    : path_(std::move(path)),
      pathOf_([this](const PortResult&) { return path_; }),
      facts_(std::move(facts)),
      report_(LeafOf(report)),
      added_(ports, false) {}

LedgerOfRun::LedgerOfRun(PathOf pathOf, RunFacts facts, const std::string& report, std::size_t ports)
    : pathOf_(std::move(pathOf)), facts_(std::move(facts)), report_(LeafOf(report)), added_(ports, false) {}

// The caller holds mutex_. An index outside the run, or a port already marked, is passed over
// without a text.
std::optional<std::string> LedgerOfRun::add(std::size_t index, const PortResult& result) {
  if (index >= added_.size() || added_[index]) return std::nullopt;
  // Marked before the attempt, so a line that failed is not tried again by rest or by a second
  // portEnded.
  added_[index] = true;
  try {
    // pathOf_ is called inside the try, so its exceptions become a text as well. It runs with
    // mutex_ held and must not call back into portEnded, rest, failed or firstFailure, which would
    // lock it again.
    AppendToLedger(pathOf_(result), LedgerLineOf(facts_, result, report_));
  } catch (const std::exception& e) {
    failed_ = true;
    std::string text = "the ledger line of " + PortLabel(result.port) + " could not be written: " + e.what();
    if (!firstFailure_) firstFailure_ = text;
    return text;
  }
  return std::nullopt;
}

std::optional<std::string> LedgerOfRun::portEnded(std::size_t index, const PortResult& result) {
  std::lock_guard lock(mutex_);
  return add(index, result);
}

std::optional<std::string> LedgerOfRun::rest(const std::vector<PortResult>& results) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> failure;
  std::string missing;
  for (std::size_t i = 0; i < results.size() && i < added_.size(); ++i) {
    if (added_[i]) continue;
    if (failure) {
      // Marked without an attempt, and named in the text instead.
      added_[i] = true;
      missing.append(", ").append(PortLabel(results[i].port));
      continue;
    }
    failure = add(i, results[i]);
  }
  // Nothing comes after the end that is said.
  std::fill(added_.begin(), added_.end(), true);
  // substr(2) drops the leading ", ". With three ports, if the first fails, the text ends with the
  // labels of the other two. firstFailure_ keeps the text without this list.
  if (failure && !missing.empty()) *failure += "; not written either: " + missing.substr(2);
  return failure;
}

bool LedgerOfRun::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

std::optional<std::string> LedgerOfRun::firstFailure() const {
  // Returned as a copy, since another thread may set the text once the lock is released.
  std::lock_guard lock(mutex_);
  return firstFailure_;
}

}  // namespace qrv
