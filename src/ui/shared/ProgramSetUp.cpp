#include "ProgramSetUp.h"

#include "sequencer/TimeTexts.h"
#include "serial/PortsPresent.h"

namespace qrv::ui {

namespace {
CaptureFile::Hooks CaptureHooks(const WritableFiles& files, std::function<void(const std::string&)> errorBox,
                                std::function<void()> changed) {
  CaptureFile::Hooks hooks;
  hooks.programDir = files.dir;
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
ProgramSetUp::ProgramSetUp(std::function<void(const std::string& text)> errorBox)
    : files_(WritableFilesDir()),
      comms_(files_.dir, errorBox, [files = files_] { CreateWritableFilesDir(files); }),
      capture_(CaptureHooks(files_, errorBox, [this] { captureChanged(); })) {}

std::vector<std::string> ProgramSetUp::MorePorts() const {
  return MorePortItems(files_.dir + "dosdevices/");
}

std::string ProgramSetUp::HelpFile() { return ProgramDataFile("RUVadozi.HLP"); }

void ProgramSetUp::follow(Controls& controls, std::function<void()> showControls) {
  controls_ = &controls;
  showControls_ = std::move(showControls);
}

void ProgramSetUp::captureChanged() {
  if (!controls_) return;
  controls_->BtnCaptureFileCaption = capture_.BtnCaptureFileCaption();
  controls_->Label11 = capture_.Label11();
  showControls_();
}

}  // namespace qrv::ui
