/*
 * Runs one port's upload by pressing the sequencer's buttons in the window's order: open the port,
 * choose the file, start the run, go back. Between presses it ticks the sequencer until it is
 * idle, and the look callback sees the controls after each press and tick. The sequencer reports
 * through controls, state numbers and error boxes rather than return values, so each step is
 * judged by these. Whatever the ending, finish() gathers the counters, texts and errors into one
 * PortResult.
 */
#include "PortUpload.h"

#include <utility>

#include "Shown.h"
#include "platform/ProgramFiles.h"

namespace fwbtool {

using namespace qrv;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new outcome; the last return serves a value outside the list.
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

// Progress text wins over errors, and errors over the other labels. Of a box with several lines
// only the first is taken, to suit a table row: "cannot open\ndevice" gives "cannot open". Without
// a line break, find gives npos and substr keeps the whole text.
std::string LastText(const PortResult& r) {
  if (!r.progressText.empty()) return r.progressText;
  if (!r.errors.empty()) return r.errors.back().substr(0, r.errors.back().find('\n'));
  return r.texts.empty() ? std::string() : r.texts.back();
}

namespace {

CaptureFile::Hooks CaptureHooks(const PortUpload::Options& options, std::function<void(const std::string&)> report) {
  CaptureFile::Hooks hooks;
  const WritableFiles files = WritableFilesDir();
  hooks.programDir = files.dir;
  // Captures files by value, because the hook is called after this function has returned.
  hooks.makeDir = [files] { CreateWritableFilesDir(files); };
  hooks.fileName = options.captureFileName;
  hooks.errorBox = std::move(report);
  hooks.clock = LocalTimeOfDay;
  return hooks;
}

}  // namespace

PortUpload::PortUpload(const Options& options, ErrorShown errorShown, Look look)
    : options_(options),
      errorShown_(std::move(errorShown)),
      look_(std::move(look)),
      serial_(pump_, [this](const std::string& text) { errorBox(text, true); }),
      // A capture file that fails is reported but does not stop the upload.
      capture_(CaptureHooks(options, [this](const std::string& text) { errorBox(text, false); })),
      chooser_(options.file),
      seq_({pump_, serial_, [this](const std::string& text) { errorBox(text, true); }, capture_, settings_, chooser_}) {
  serial_.setDataBits(d8bit);
  serial_.setCheckParity(false);
  if (!options_.deviceDir.empty()) {
    // The directory is handed on with a closing slash, added only where the option lacks one.
    serial_.setDeviceDirectory(options_.deviceDir.ends_with('/') ? options_.deviceDir : options_.deviceDir + "/");
  }
  serial_.OnRxData = [this] { seq_.ReadMessage(); };
  Controls& c = seq_.controls();
  c.CommPortBoxText = std::to_string(options_.port);
  c.BaudRateBoxText = options_.baud;
  c.UpTypeIndex = options_.type;
  // Settings are not stored from the command line: a scripted upload must not change the
  // port the window offers next time.
}

bool PortUpload::runUntilIdle(const std::function<bool()>& stop) {
  return TickUntilIdle(seq_, pump_, stop, [&] {
    // The tick that saw READY starts the upload's time; the one that took THANK YOU ends it.
    const int state = seq_.SequencerState();
    // Each time is set once, on the first tick that shows the state, so later ticks in the same
    // state do not move it. The end counts only after a start.
    if (state == 54 && !readyAt_) readyAt_ = Clock::now();
    if (state == 75 && readyAt_ && !doneAt_) doneAt_ = Clock::now();
    look_(seq_);
  });
}

// stepErrors_ counts only errors that stop a step; run() compares it before and after a step.
// errors_ also keeps the others, such as capture file errors, for the result.
void PortUpload::errorBox(const std::string& text, bool stopsTheStep) {
  if (stopsTheStep) ++stepErrors_;
  // A box of several lines (a port that cannot be opened names its device on a second line)
  // is shown as as many lines, and kept whole.
  std::string box;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find('\n', from);
    // On the last line end is npos; end - from is then larger than what remains, and substr stops
    // at the end of the text. For "a\nb" the loop shows "a", then "b", and the box is joined again
    // as "a\nb".
    const std::string line = OneLine(text.substr(from, end - from));
    errorShown_(line);
    box += (box.empty() ? "" : "\n") + line;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  errors_.push_back(box);
}

// The stop function is asked during each wait, and a wait that returns false ends the run as
// interrupted. The steps depend on each other: no file is chosen before the port is open, and no
// run started before the file is accepted.
PortResult PortUpload::run(const std::function<bool()>& stop) {
  started_ = Clock::now();
  if (options_.capture) capture_.ToggleCapture();

  seq_.Btn2UploadClick();
  look_(seq_);
  if (!runUntilIdle(stop)) return interrupt();
  if (!serial_.IsOpen()) return finish(Outcome::NotOpened);

  // Compared as a difference, since opening the port may already have counted errors that are not
  // the file's.
  const int errorsBefore = stepErrors_;
  seq_.BtnChooseFileClick();
  look_(seq_);
  if (stepErrors_ != errorsBefore) return finish(Outcome::Failed);
  // State 0 right after the click means there is nothing to wait for. After a wait both signs are
  // needed: no new stopping error, and the start button enabled.
  if (seq_.SequencerState() != 0 && !runUntilIdle(stop)) return interrupt();
  if (stepErrors_ != errorsBefore || !seq_.controls().BtnStartRun) return finish(Outcome::Failed);

  seq_.BtnStartRunClick();
  look_(seq_);
  if (!runUntilIdle(stop)) return interrupt();
  const Outcome outcome = runOutcome();
  // Taken before going back to the start, while the controls still hold this run's texts and
  // counts.
  PortResult result = finish(outcome);
  seq_.BtnBackToStartClick();
  capture_.StopCapture();
  return result;
}

// The order matters: completion is tested first, so a line lost afterwards does not spoil it, and
// a lost line is named ahead of a timeout text that may be showing too.
Outcome PortUpload::runOutcome() const {
  const Controls& c = seq_.controls();
  if (c.HelpContext == 5) return Outcome::Complete;
  if (serial_.LineLost()) return Outcome::ConnectionLost;
  if (c.Label2.text.starts_with("Timed out ")) return Outcome::TimedOut;
  return Outcome::Failed;
}

PortResult PortUpload::interrupt() {
  PortResult result = finish(Outcome::Interrupted);
  seq_.BtnBackToStartClick();
  capture_.StopCapture();
  return result;
}

PortResult PortUpload::finish(Outcome outcome) {
  const auto now = Clock::now();
  PortResult r;
  r.port = options_.port;
  r.outcome = outcome;
  r.blocksSent = seq_.BlocksSent();
  r.blockCount = seq_.BlockCount();
  r.resends = seq_.Resends();
  r.seconds = std::chrono::duration<double>(now - started_).count();
  // Without an end time the upload is measured up to now, so an interrupted run still gets its
  // seconds. If the start was never seen, the field keeps its default.
  if (readyAt_) r.uploadSeconds = std::chrono::duration<double>(doneAt_.value_or(now) - *readyAt_).count();
  const Controls& c = seq_.controls();
  // This order becomes the order of texts, and LastText falls back on the last entry, so moving a
  // label can change what the summary shows.
  for (const LabelState* l : {&c.Label12, &c.Label8, &c.Label15, &c.Label4, &c.Label2, &c.Label10}) {
    if (l->visible && !l->text.empty()) r.texts.push_back(OneLine(l->text));
  }
  if (c.Label2.visible) r.progressText = OneLine(c.Label2.text);
  r.errors = errors_;
  return r;
}

}  // namespace fwbtool
