#include "line/PortUpload.h"

#include <filesystem>
#include <utility>

#include "line/Shown.h"
#include "line/Station.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "serial/PortDevice.h"
#include "serial/NetAddress.h"

namespace qrv {


const char* OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Complete: return "complete";
    case Outcome::Failed: return "failed";
    case Outcome::TimedOut: return "timed out";
    case Outcome::ConnectionLost: return "connection lost";
    case Outcome::NotOpened: return "not opened";
    case Outcome::Interrupted: return "interrupted";
  }
  return "failed";
}

std::string LastText(const PortResult& r) {
  // A loader that reboots on THANK YOU takes the line with it: the error box of that comes
  // after the completion, which is still the port's last word on its upload.
  if (r.outcome == Outcome::Complete && !r.texts.empty()) return r.texts.back();
  if (!r.advice.empty()) return r.advice;
  if (!r.progressText.empty()) return r.progressText;
  if (!r.errors.empty()) return r.errors.back().substr(0, r.errors.back().find('\n'));
  for (auto text = r.texts.rbegin(); text != r.texts.rend(); ++text) {
    if (!Instruction(*text)) return *text;
  }
  return {};
}

std::string NoBytesTakenText(int port) {
  return "The modem takes no bytes on " + PortName(port);
}

std::string NoAnswerText(int port, const std::string& device, int baud) {
  const std::string label = PortLabel(port);
  // A network port's device is its address, which the label already is.
  return label + (device.empty() || device == label ? "" : " (" + device + ")") +
         ": no answer from the modem: check the cable and the modem's power, and that its baud rate (System, "
         "Utility menu) is " +
         std::to_string(baud);
}

// A network port's file is named after its address, its punctuation made '-':
// "Capture-rfc2217-bench-2001.txt"; with a station, "Capture-<station>-com3.txt".
std::string CaptureFileNameOf(int port, const std::string& station) {
  std::string label = PortLabel(port);
  for (char& c : label) {
    if (c == ':' || c == '/' || c == '[' || c == ']') c = '-';
  }
  std::string name = station.empty() ? std::string() : StationInFileName(station) + "-";
  for (char c : label) {
    if (c != '-' || name.empty() || name.back() != '-') name += c;
  }
  return "Capture-" + name + ".txt";
}

std::string LinkTargetOf(const std::string& device) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path link = Utf8Path(device);
  if (!fs::is_symlink(fs::symlink_status(link, error))) return {};
  fs::path target = fs::read_symlink(link, error);
  if (error || target.empty()) return {};
  // One step only: the name the link gives (a by-id name says which adapter, where what that
  // leads to changes as adapters come and go).
  if (target.is_relative()) target = (link.parent_path() / target).lexically_normal();
  return Utf8Name(target);
}

namespace {

CaptureFile::Hooks CaptureHooks(const PortUpload::Options& options, std::function<void(const std::string&)> report) {
  CaptureFile::Hooks hooks;
  if (options.captureDir.empty()) {
    const WritableFiles files = WritableFilesDir();
    hooks.programDir = files.dir;
    hooks.makeDir = [files] { CreateWritableFilesDir(files); };
  } else {
    // Made (when missing) before any port opened; a directory that went since is reported
    // as the capture file's open would report it.
    hooks.programDir = WithSeparator(options.captureDir);
  }
  hooks.fileName = options.captureFileName;
  hooks.errorBox = std::move(report);
  hooks.clock = LocalTimeOfDay;
  return hooks;
}

HeadlessSession::Setup SessionSetup(const PortUpload::Options& options, std::function<void()> heard) {
  HeadlessSession::Setup setup;
  setup.port = options.port;
  setup.baud = options.baud;
  setup.type = options.type;
  setup.file = options.file;
  setup.deviceDir = options.deviceDir;
  setup.pacing = options.pacing;
  setup.heard = std::move(heard);
  return setup;
}

}  // namespace

PortUpload::PortUpload(const Options& options, ErrorShown errorShown, Look look)
    : options_(options),
      errorShown_(std::move(errorShown)),
      look_(std::move(look)),
      // A capture file that fails is reported but does not stop the upload.
      capture_(CaptureHooks(options, [this](const std::string& text) { errorBox(text); })),
      session_(SessionSetup(options, [this] { heardAt_ = Clock::now(); }), capture_,
               [this](const std::string& text) { serialError(text); },
               [this](const std::string& text) { errorBox(text); }),
      serial_(session_.serial()),
      seq_(session_.seq()) {
  // A loader that stopped reading would otherwise bring a box for every byte's write, for ever.
  serial_.OnWriteStalled = [this](Clock::time_point since) { writeStalled(since); };
  serial_.setPortsListedIn(options_.portsListedIn);
}

void PortUpload::afterTick() {
  // The step that saw READY starts the upload's time; the one that took THANK YOU ends it.
  // Paced on request, the steps after each of them may have run too (GO sent; the end shown).
  if (seq_.PastReady() && !readyAt_) readyAt_ = Clock::now();
  if (seq_.runEnd().how == Ending::Complete && readyAt_ && !doneAt_) doneAt_ = Clock::now();
  if (serial_.IsOpen() && !opened_) {
    opened_ = true;
    // The modem's silence is counted from here until it says something.
    if (!heardAt_) heardAt_ = Clock::now();
  }
  look_(seq_);
}

void PortUpload::errorBox(const std::string& text) {
  // A box of several lines (a port that cannot be opened names its device on a second line)
  // is shown as as many lines, and kept whole.
  std::string box;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find('\n', from);
    const std::string line = OneLine(text.substr(from, end - from));
    errorShown_(line);
    box += (box.empty() ? "" : "\n") + line;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  errors_.push_back(box);
}

void PortUpload::serialError(const std::string& text) {
  // The system's "Device or resource busy" does not say by whom: on a line, another program
  // (a terminal, a second window) has the port. The lines naming the device stay.
  if (!serial_.IsOpen() && PortDevice::Busy(serial_.ErrorCode())) {
    const std::size_t rest = text.find('\n');
    errorBox("Com " + std::to_string(options_.port) + " is held by another program" +
             (rest == std::string::npos ? std::string() : text.substr(rest)));
    return;
  }
  errorBox(text);
}

void PortUpload::writeStalled(Clock::time_point since) {
  if (!stallReported_) {
    stallReported_ = true;
    errorBox(NoBytesTakenText(options_.port));
  }
  // Judged as a write fails: a loader that is merely slow takes some bytes within the bound.
  if (Clock::now() - since >= options_.noBytesTakenLimit) stalledOut_ = true;
}

const std::string& PortUpload::device() const {
  return serial_.LastDevice().empty() ? device_ : serial_.LastDevice();
}

bool PortUpload::gaveUp() const { return options_.giveUpAt && Clock::now() >= *options_.giveUpAt; }

void PortUpload::cancelWrites() noexcept { serial_.CancelWritesForGood(); }

PortResult PortUpload::run(const std::function<bool()>& stop) {
  started_ = Clock::now();
  startedUtc_ = std::chrono::system_clock::now();
  // Named before the port opens, for a run that ends before its open; the open names it again.
  device_ = serial_.DeviceName(options_.port);
  deviceTarget_ = LinkTargetOf(device_);
  if (options_.capture) {
    capture_.ToggleCapture();
    if (!options_.captureTitle.empty()) {
      capture_.WriteCaptureLine(options_.captureTitle + " port " + PortLabel(options_.port), "[run]");
    }
  }

  switch (session_.runClicks([&] { return stop() || gaveUp() || stalledOut_; }, [&] { look_(seq_); },
                             [&] { afterTick(); })) {
    case HeadlessSession::Clicked::Stopped: return interrupt();
    case HeadlessSession::Clicked::NotOpened: return finish(Outcome::NotOpened);
    case HeadlessSession::Clicked::FileRefused: return finish(Outcome::Failed);
    case HeadlessSession::Clicked::Ran: break;
  }
  std::string advice;
  if (seq_.runEnd() == RunEnd{Ending::TimedOut, SeqState::AwaitReady}) {
    advice = NoAnswerText(options_.port, device(), seq_.UploadBaud());
    errorBox(advice);
  }
  const Outcome outcome = runOutcome();
  PortResult result = finish(outcome);
  result.advice = advice;
  // A modem's refusal (FAILED, an unexpected reply) brings no box: the line of the run's end says
  // why, as it is shown.
  if (outcome == Outcome::Failed && !result.progressText.empty()) result.errors.push_back(result.progressText);
  seq_.BtnBackToStartClick();
  capture_.StopCapture();
  return result;
}

// How the run ended decides; a line lost only when the run ended because of it (a loader that
// answers FAILED and then hangs up has failed the upload).
Outcome PortUpload::runOutcome() const {
  switch (seq_.runEnd().how) {
    case Ending::Complete: return Outcome::Complete;
    case Ending::Failed: return Outcome::Failed;
    case Ending::TimedOut: return Outcome::TimedOut;
    default: break;
  }
  if (serial_.LineLost()) return Outcome::ConnectionLost;
  return Outcome::Failed;
}

PortResult PortUpload::interrupt() {
  // A port that never opened is not left waiting, whatever stopped the others.
  const Outcome outcome = !opened_       ? Outcome::NotOpened
                          : stalledOut_ ? Outcome::Failed
                          : gaveUp()    ? Outcome::TimedOut
                                        : Outcome::Interrupted;
  PortResult result = finish(outcome);
  seq_.BtnBackToStartClick();
  capture_.StopCapture();
  return result;
}

PortResult PortUpload::finish(Outcome outcome) {
  const auto now = Clock::now();
  PortResult r;
  r.port = options_.port;
  r.device = device();
  r.deviceTarget = deviceTarget_;
  r.unit = options_.unit;
  r.started = startedUtc_;
  r.ended = std::chrono::system_clock::now();
  r.outcome = outcome;
  r.end = seq_.runEnd();
  r.blocksSent = seq_.BlocksSent();
  r.blockCount = seq_.BlockCount();
  r.resends = seq_.Resends();
  r.seconds = std::chrono::duration<double>(now - started_).count();
  if (readyAt_) r.uploadSeconds = std::chrono::duration<double>(doneAt_.value_or(now) - *readyAt_).count();
  const Controls& c = seq_.controls();
  for (const LabelState* l : {&c.Label12, &c.Label8, &c.Label15, &c.Label4, &c.Label2, &c.Label10}) {
    if (l->visible && !l->text.empty()) r.texts.push_back(OneLine(l->text));
  }
  if (c.Label2.visible) r.progressText = OneLine(c.Label2.text);
  // What ended the run, rather than the block it was sending.
  if (stalledOut_) r.progressText = NoBytesTakenText(options_.port);
  r.errors = errors_;
  return r;
}

}  // namespace qrv
