#include "RunEnd.h"

#include <cstdio>
#include <exception>

#include "Commands.h"
#include "Console.h"
#include "Summary.h"
#include "serial/NetAddress.h"

namespace fwbtool {

using namespace qrv;

namespace {

// "interrupted", and which modems a stop left in the middle of their upload.
std::string InterruptedText(const std::vector<PortResult>& results) {
  std::string waiting;
  for (const PortResult& r : results) {
    if (r.outcome == Outcome::Interrupted) waiting.append(waiting.empty() ? "" : ", ").append(PortLabel(r.port));
  }
  if (waiting.empty()) return "interrupted";
  if (results.size() == 1) return "interrupted; the modem is left waiting";
  return "interrupted; left waiting: " + waiting;
}

}  // namespace

RunEnd::RunEnd(ReportFile& report, const RunRecord& record, bool manyPorts)
    : report_(report), record_(record), manyPorts_(manyPorts) {}

void RunEnd::setFirmware(std::shared_ptr<const FirmwareSnapshot> firmware) {
  std::lock_guard lock(mutex_);
  firmware_ = std::move(firmware);
}

void RunEnd::setLedger(LedgerOfRun* ledger) {
  std::lock_guard lock(mutex_);
  ledger_ = ledger;
}

void RunEnd::draw(const std::function<void()>& show) {
  std::lock_guard lock(outMutex_);
  if (!claimed_.load()) show();
}

int RunEnd::finish(const std::vector<PortResult>& results, int status) {
  // The last words are saying it; the process ends with them.
  if (claimed_.exchange(true)) return ExitInterrupted;
  const bool reported = say(results, status == ExitInterrupted, manyPorts_);
  {
    std::lock_guard lock(mutex_);
    said_ = true;
  }
  saidWake_.notify_all();
  bool ledgered = true;
  {
    std::lock_guard lock(mutex_);
    ledgered = !ledger_ || !ledger_->failed();
  }
  if ((!reported || !ledgered) && status != ExitInterrupted) return ExitReportFailed;
  return status;
}

void RunEnd::lastWords() {
  if (claimed_.exchange(true)) {
    // The run's own end is under way: it says it, whatever it has come to.
    std::unique_lock lock(mutex_);
    saidWake_.wait(lock, [this] { return said_; });
    return;
  }
  // The ports that still run are "interrupted" with what they showed last.
  say(record_.known(), true, true);
}

bool RunEnd::say(const std::vector<PortResult>& results, bool interrupted, bool summary) {
  // The report first, as a terminal that takes no output may hold what is printed.
  std::string failure;
  try {
    report_.write(results);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Every port has let the copy go, or the process ends now and no destructor runs. The ports
  // whose lines are not in the ledger yet end as the report says.
  std::optional<std::string> ledgerFailure;
  {
    std::lock_guard lock(mutex_);
    if (firmware_) firmware_->removeCopy();
    if (ledger_) ledgerFailure = ledger_->rest(results);
  }
  std::lock_guard out(outMutex_);
  if (interrupted) {
    std::fflush(stdout);
    ReportError(InterruptedText(results));
  }
  if (summary) {
    Printf(stdout, "\n%s", SummaryTable(results).c_str());
    std::fflush(stdout);
  }
  // Said after the table, before the result line that every run still gets.
  if (!failure.empty()) ReportError("the report could not be written: " + failure);
  if (ledgerFailure) ReportError(*ledgerFailure);
  // Every run ends with it, one port or many, for a script to read.
  Printf(stdout, "%s\n", ResultLine(results).c_str());
  std::fflush(stdout);
  return failure.empty();
}

}  // namespace fwbtool
