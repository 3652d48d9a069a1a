#pragma once
// The program entry's part that no toolkit has a say in: where the writable files go, the
// comms settings, the capture file (whose button caption and Label11 follow capture in the
// main window) and the main window's options.
#include <functional>
#include <string>

#include "capture/CaptureFile.h"
#include "platform/ProgramFiles.h"
#include "sequencer/Controls.h"
#include "sequencer/SequencerHooks.h"
#include "settings/CommsSettings.h"

namespace qrv::ui {

class ProgramSetUp {
public:
  // errorBox: the application's error box (over the main window once there is one).
  explicit ProgramSetUp(std::function<void(const std::string& text)> errorBox);
  ProgramSetUp(const ProgramSetUp&) = delete;
  ProgramSetUp& operator=(const ProgramSetUp&) = delete;

  CommsSettings& comms() { return comms_; }
  CaptureFile& capture() { return capture_; }

  // The main window's help file, capture, settings and start-up selection of its lists.
  template <class Options>
  void fillOptions(Options& options) {
    options.helpFile = HelpFile();
    options.capture = &capture_;
    options.settings = &comms_;
    options.readCommsSettings = [this](auto& form) {
      const CommsSelection selection = comms_.ReadCommsSettings(MorePorts());
      form.SelectCommPort(selection.commPortText);
      form.SelectBaudRate(selection.baudRateText);
    };
  }

  // From now on the capture button's caption and Label11 follow capture in that model, also
  // when capture goes off by itself; showControls copies the model into the window.
  void follow(Controls& controls, std::function<void()> showControls);

private:
  static std::string HelpFile();
  // The port list's items after "19" on this computer.
  std::vector<std::string> MorePorts() const;
  void captureChanged();

  // Before the capture file, which may report a change as it is made.
  Controls* controls_ = nullptr;
  std::function<void()> showControls_;
  WritableFiles files_;
  CommsSettings comms_;
  CaptureFile capture_;
};

}  // namespace qrv::ui
