/*
 * Ties the capture file and the comms settings to the error box in force and to the window's
 * controls model. Both hold callbacks that lead back into this object and look up its members at
 * each call, so the same objects serve before and after follow. Those callbacks keep its address,
 * so it must stay where it was made.
 */
#include "ProgramSetUp.h"

#include "sequencer/TimeTexts.h"
#include "serial/PortsPresent.h"

namespace qrv::ui {

namespace {
CaptureFile::Hooks CaptureHooks(const WritableFiles& files, std::function<void(const std::string&)> errorBox,
                                std::function<void()> changed) {
  CaptureFile::Hooks hooks;
  hooks.programDir = files.dir;
  // The hook keeps its own copy of files, because the caller's reference need not last until the
  // directory is made.
  hooks.makeDir = [files] { CreateWritableFilesDir(files); };
  hooks.errorBox = std::move(errorBox);
  hooks.clock = LocalTimeOfDay;
  hooks.changed = std::move(changed);
  return hooks;
}
}  // namespace

// Capture.txt, commsUP.txt (and dosdevices/ where there is one): beside the program, or in
// the user's data directory for an installed program (made when something is first written
// there).
ProgramSetUp::ProgramSetUp(Box startUpBox) : ProgramSetUp(std::move(startUpBox), WritableFilesDir()) {}

// Members are initialised in the order of their declaration: files_ has to precede comms_ and
// capture_, which read it. The parameter files has been moved from by then, so they use the
// member.
ProgramSetUp::ProgramSetUp(Box startUpBox, WritableFiles files)
    : startUpBox_(std::move(startUpBox)),
      files_(std::move(files)),
      comms_(files_.dir, [this](const std::string& text) { box(text); },
             [files = files_] { CreateWritableFilesDir(files); }),
      capture_(CaptureHooks(files_, [this](const std::string& text) { box(text); }, [this] { captureChanged(); })) {}

// The window's box takes over once follow has set it; with neither box set the text is dropped.
void ProgramSetUp::box(const std::string& text) const {
  if (windowBox_)
    windowBox_(text);
  else if (startUpBox_)
    startUpBox_(text);
}

std::vector<std::string> ProgramSetUp::MorePorts() const {
  return MorePortItems(PortLinksDir(files_));
}

std::string ProgramSetUp::HelpFile() { return ProgramDataFile("RUVadozi.HLP"); }

void ProgramSetUp::captureChanged() {
  // Until follow has run, showControls_ is empty and calling it would throw; a change reported
  // while capture_ is still being constructed also ends here.
  if (!controls_) return;
  controls_->BtnCaptureFileCaption = capture_.BtnCaptureFileCaption();
  controls_->Label11 = capture_.Label11();
  showControls_();
}

}  // namespace qrv::ui
