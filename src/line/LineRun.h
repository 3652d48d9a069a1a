#pragma once
// The run of many ports at once, for fwbtool upload and the production line window alike: one
// upload per port, each on a thread of its own with its own port, capture file, sequencer and
// clock of ticks, so that no line waits for another and a port that fails, times out or hangs
// up disturbs none; and the board of what each port shows, which whoever shows the line reads.
// Failures: a port's end is its result (outcome and errors) and an error message of it; start()
// throws std::system_error when a thread cannot be made, the others stopped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "line/PortUpload.h"
#include "line/UploadReport.h"

namespace qrv {

// What one port shows now.
struct PortView {
  std::string status;  // the last text the port showed
  std::string device;  // the device the port opened, or tried to; empty before its run
  int blocksSent = 0;
  int blockCount = 0;
  int percent = 0;  // of the gauge, whole percent rounded down
  int resends = 0;
  bool transfer = false;  // the gauge is showing
  bool opening = true;    // the port has not been open yet
  // When the modem last said anything, or when its port opened while it has said nothing
  // since; none before the port opened.
  std::optional<std::chrono::steady_clock::time_point> heard;
  // The sequencer's own values, for whoever says what happens in words of its own.
  SeqState state = SeqState::Idle;  // the step the port's sequencer is at
  bool pastReady = false;           // the modem has answered READY in this run
  RunEnd end;                       // how the run ended; Ending::None while it goes on
  bool done = false;
  Outcome outcome = Outcome::Interrupted;  // once done
  double seconds = 0;                      // the port's whole run, once done
  bool operator==(const PortView&) const = default;
};

class LineRun {
public:
  // Which of the ports' lines come as messages: none (a window's tiles, a terminal's live lines);
  // a log's (the labels that changed, the gauge's every tenth percent); or every change, the
  // gauge's every step included (one port's progress bar).
  enum class Lines { None, Log, Every };

  // A line of text one port showed, or an error box of it.
  struct Message {
    std::size_t index;
    std::string text;
    bool error;
    bool progress = false;  // the line of the handshake, blocks and outcome
    int percent = 0;        // of the gauge, with progress
  };

  // What the run does at each port's end (its ledger line: LedgerOfRun::portEnded), on the port's
  // thread, with the port's index and result, before the port counts as ended; it throws
  // nothing. A text it returns is said as an error of that port.
  using PortEnded = std::function<std::optional<std::string>(std::size_t index, const PortResult& result)>;

  // One port's options each (OptionsFor), in the order of the run's ports; every port's give-up
  // time is the same. `record` follows every port, for a report written before the run ends.
  LineRun(std::vector<PortUpload::Options> ports, RunRecord& record, Lines lines, PortEnded ended = {});
  // Stops what still runs and waits for its threads.
  ~LineRun();
  LineRun(const LineRun&) = delete;
  LineRun& operator=(const LineRun&) = delete;

  // Starts a thread per port. Throws when a thread cannot be made (the others are stopped).
  void start();
  // Any thread, a signal's included: every port leaves its run at its next tick (Go Back to
  // Start: the port closes; "interrupted"), a write waiting on a line that takes no bytes at once.
  void stop() noexcept;
  bool stopped() const noexcept { return stop_.load(); }
  // Any thread: the port at `index` alone leaves its run as stop() has every port do; the others
  // go on. One silent modem need not hold the rest.
  void stopPort(std::size_t index) noexcept;

  // Waits at most `patience` for news; then the views of every port and the messages since
  // the last call. Returns whether anything changed. Sees the give-up time come as it is called.
  bool take(std::chrono::milliseconds patience, std::vector<PortView>& views, std::deque<Message>& messages);
  // Every port has ended.
  bool ended() const;
  // Waits for every port's thread; then the results, in the order of the ports given.
  std::vector<PortResult> results();

  const std::vector<int>& ports() const { return ports_; }

private:
  void portThread(std::size_t index);
  void cancelWrites() noexcept;
  void joinAll();

  std::vector<int> ports_;
  std::vector<std::string> units_;
  PortEnded ended_;
  std::optional<std::chrono::steady_clock::time_point> giveUpAt_;
  RunRecord& record_;
  std::vector<std::unique_ptr<PortUpload>> uploads_;
  std::vector<PortResult> results_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::vector<std::atomic<bool>> portStop_;  // of each port
  bool gaveUp_ = false;  // the caller of take()'s own

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<PortView> views_;
  std::deque<Message> messages_;
  std::size_t finished_ = 0;
  bool changed_ = false;
};

}  // namespace qrv
