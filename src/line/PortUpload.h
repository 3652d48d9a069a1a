#pragma once
// One port's upload as a line runs it (fwbtool upload, the production line window): the run
// commands the operator would click, in order, and Timer1's ticks on a real clock. It has a port,
// capture file and sequencer of its own. It runs on the thread that calls run(), which is the
// thread of every handler of its port.
// Failures: how the port's run ended is its Outcome; its error boxes are its result's errors, in
// order.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "line/Headless.h"
#include "line/HeadlessSession.h"
#include "capture/CaptureFile.h"
#include "platform/EventPump.h"
#include "sequencer/UploadSequencer.h"
#include "serial/TSerial.h"

namespace qrv {

enum class Outcome { Complete, Failed, TimedOut, ConnectionLost, NotOpened, Interrupted };
// Every outcome, in the order the summaries list them.
inline constexpr Outcome kOutcomes[] = {Outcome::Complete,       Outcome::Failed,    Outcome::TimedOut,
                                        Outcome::ConnectionLost, Outcome::NotOpened, Outcome::Interrupted};
// "complete", "failed", "timed out", "connection lost", "not opened", "interrupted"
const char* OutcomeText(Outcome outcome);

// A port whose every write failed for this long, the line taking no bytes, ends "failed".
inline constexpr std::chrono::seconds kNoBytesTakenLimit{30};

// What the line's runner says, once per port, when a write finds the line taking no bytes.
std::string NoBytesTakenText(int port);

struct PortResult {
  int port = 0;
  // What the port number named when the port opened, or when it tried to (a link,
  // /dev/ttyS..., \\.\COMn).
  std::string device;
  // Where `device` leads when it is a link (a dosdevices/comN to /dev/serial/by-id/...), as the
  // link names it when the port's run began; empty when it is no link.
  std::string deviceTarget;
  std::string unit;  // the unit (the serial number on the modem's label) on the port; empty: none
  std::chrono::system_clock::time_point started{};  // the port's run, on the wall clock
  std::chrono::system_clock::time_point ended{};
  Outcome outcome = Outcome::NotOpened;
  // How the sequencer ended the run; Ending::None for a run it did not end (stopped, given up,
  // a port that never opened).
  RunEnd end;
  int blocksSent = 0;
  int blockCount = 0;
  int resends = 0;
  double seconds = 0;                   // the port's whole run, from opening to its end
  std::optional<double> uploadSeconds;  // from the tick that saw READY to THANK YOU (or the end)
  std::vector<std::string> texts;       // the labels showing at the end, top to bottom
  std::string progressText;             // of them, the line of the handshake, blocks and outcome
  std::vector<std::string> errors;      // error boxes, in order, their lines separated by '\n'
  // What to check, when the run's end tells it (a modem that never answered the upload
  // command: NoAnswerText); also the last of errors.
  std::string advice;
};

// What the line's runner says after the handshake's timeout: the timeout's own text names
// neither the port nor what to look at. "com3 (/dev/ttyUSB0): no answer from the modem: ..."
std::string NoAnswerText(int port, const std::string& device, int baud);

// What the port said last about its upload, the first of these that there is: the completion
// text of a complete upload, its advice, its line of progress and outcome, the first line of its
// last error box, its lowest label.
std::string LastText(const PortResult& result);

// Where the link `device` leads, as the link names it (a relative target taken from the link's
// folder); empty when `device` is no link (a device itself, a COM port, a network address).
std::string LinkTargetOf(const std::string& device);

// The capture file of port N when several ports run at once: "Capture-comN.txt"; with a
// station, "Capture-<station>-comN.txt" (StationInFileName), so that stations writing into
// one shared folder keep their captures apart.
std::string CaptureFileNameOf(int port, const std::string& station = {});

class PortUpload {
public:
  struct Options {
    int port = 1;
    std::string baud = "38400";
    int type = 0;  // 0 "M+C", 1 "BULK"
    std::string file;
    std::string deviceDir;  // empty: the port's default
    // Where the operator sees which ports there are, for a port that does not exist.
    std::string portsListedIn = "fwbtool ports";
    bool capture = false;
    std::string captureFileName = qrv::CaptureFile::kFileName;
    std::string captureDir;  // empty: where the program keeps its files
    // The first line after the capture file's [start], naming the run (" port comN" follows),
    // or nothing.
    std::string captureTitle;
    // A run not ended by then is stopped and reported "timed out".
    std::optional<std::chrono::steady_clock::time_point> giveUpAt;
    // Every write failing for this long (the line takes no bytes) ends the run "failed".
    std::chrono::milliseconds noBytesTakenLimit = kNoBytesTakenLimit;
    Pacing pacing;
    std::string unit;  // the unit on the port, for its result; empty: none
  };
  // Both run on the thread of run(): an error box's text, and a look after every click and
  // every tick (the sequencer's controls are then as the window would show them).
  using ErrorShown = std::function<void(const std::string& text)>;
  using Look = std::function<void(const qrv::UploadSequencer& seq)>;

  PortUpload(const Options& options, ErrorShown errorShown, Look look);
  PortUpload(const PortUpload&) = delete;
  PortUpload& operator=(const PortUpload&) = delete;

  // The whole upload: open the port, take the file, start the run, and wait for its end.
  // stop is asked between ticks. When it holds, the run is left (Go Back to Start: the port
  // closes) and the outcome is Interrupted. It is TimedOut instead when giveUpAt came first, and
  // NotOpened for a port that never opened.
  PortResult run(const std::function<bool()>& stop);
  // Any thread: ends a write wait (or a network port's connect) of this port at once; every
  // later write and connect fails at once, an open that comes after included. For a stop
  // request or the give-up time, which run() then sees between ticks.
  void cancelWrites() noexcept;
  // The thread of run(): the device the port opened, or tried to open; before that, the one its
  // number names.
  const std::string& device() const;
  // The thread of run(): whether the port has been open; and when the modem last said anything,
  // or when its port opened while it has said nothing since (none before the port opened).
  bool opened() const { return opened_; }
  std::optional<std::chrono::steady_clock::time_point> lastHeard() const { return heardAt_; }

private:
  using Clock = std::chrono::steady_clock;
  void afterTick();
  bool gaveUp() const;
  void errorBox(const std::string& text);
  void serialError(const std::string& text);
  void writeStalled(Clock::time_point since);
  Outcome runOutcome() const;
  PortResult interrupt();
  PortResult finish(Outcome outcome);

  Options options_;
  ErrorShown errorShown_;
  Look look_;
  std::vector<std::string> errors_;
  qrv::CaptureFile capture_;
  HeadlessSession session_;
  qrv::TSerial& serial_;
  qrv::UploadSequencer& seq_;

  bool opened_ = false;  // the port was open at some look
  std::optional<Clock::time_point> heardAt_;
  std::string device_;  // named at the start, for a port that never reaches its open
  std::string deviceTarget_;
  bool stallReported_ = false;
  bool stalledOut_ = false;  // every write failed for noBytesTakenLimit
  Clock::time_point started_{};
  std::chrono::system_clock::time_point startedUtc_{};
  std::optional<Clock::time_point> readyAt_;  // the step that saw READY
  std::optional<Clock::time_point> doneAt_;
};

}  // namespace qrv
