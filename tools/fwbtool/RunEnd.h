#pragma once
// The end of fwbtool upload, said once by whoever comes first: the run's own end on the main
// thread, or the last words of a second stop request on the thread that took it, while ports may
// still run and the main thread may be held by a terminal that takes no output. Either way the
// report is written first, the firmware's copy goes, then the table and the result line.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "line/RunFiles.h"
#include "line/Units.h"
#include "line/UploadReport.h"

namespace fwbtool {

inline constexpr int ExitInterrupted = 130;
// The run ended but its record did not: the report, or a port's ledger line, could not be
// written.
inline constexpr int ExitReportFailed = 3;

class RunEnd {
public:
  // `manyPorts`: the run's own end prints the table (one port has said its outcome in its own
  // words); last words print it whatever the count. The result line ends every run.
  RunEnd(qrv::ReportFile& report, const qrv::RunRecord& record, bool manyPorts);
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

  // The copy every port sends, removed by the last words (nothing else of the process's ending
  // runs then).
  void setFirmware(std::shared_ptr<const qrv::FirmwareSnapshot> firmware);
  // The ledger that the run's ports add their lines to; the end adds those not in yet (the
  // ports still running when a second stop says it).
  void setLedger(qrv::LedgerOfRun* ledger);

  // Main thread: `show` writes the live part to standard output, unless the end is being said;
  // the end waits for a drawing under way rather than cut into it.
  void draw(const std::function<void()>& show);

  // Main thread: the run's own end with every port's result. Returns the exit status: `status`,
  // or ExitReportFailed when the report or a ledger line could not be written (an interrupted run stays
  // ExitInterrupted). When the last words came first, nothing is said twice.
  int finish(const std::vector<qrv::PortResult>& results, int status);

  // The thread of a second stop request: what is known now, as the end. Returns once it is said
  // (by itself or by the run's own end under way); the caller then ends the process.
  void lastWords();

private:
  // The report written, then the lines; false when the report could not be written.
  bool say(const std::vector<qrv::PortResult>& results, bool interrupted, bool summary);

  qrv::ReportFile& report_;
  const qrv::RunRecord& record_;
  const bool manyPorts_;
  std::atomic<bool> claimed_{false};

  std::mutex mutex_;
  std::condition_variable saidWake_;
  bool said_ = false;
  std::shared_ptr<const qrv::FirmwareSnapshot> firmware_;
  qrv::LedgerOfRun* ledger_ = nullptr;

  // Held while anything goes to standard output, by the live part or by the end.
  std::mutex outMutex_;
};

}  // namespace fwbtool
