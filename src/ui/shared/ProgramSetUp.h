#pragma once
// The program entry's part that no toolkit has a say in: where the writable files go, the
// comms settings, the capture file (whose button caption and Label11 follow capture in the
// main window) and the main window's options.
// Failures: the capture file's and the settings' go to an error box, the start-up box until the
// main window is followed and the window's own after it.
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
  using Box = std::function<void(const std::string& text)>;

  // startUpBox: the application's error box until the main window is followed; files: where
  // Capture.txt and commsUP.txt are (default: WritableFilesDir()).
  explicit ProgramSetUp(Box startUpBox);
  ProgramSetUp(Box startUpBox, WritableFiles files);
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

  // From now on the capture button's caption and Label11 follow capture in the window's model,
  // also when capture goes off by itself. The error boxes of the capture file and the comms
  // settings become the window's own, and are counted: ticks start no step while one is open.
  // Form: a TForm1 or the MainWindowCore under it.
  template <class Form>
  void follow(Form& form) {
    controls_ = &form.sequencer().controls();
    showControls_ = [&form] { form.ShowControls(); };
    windowBox_ = [&form](const std::string& text) { form.ErrorBox(text); };
  }

private:
  static std::string HelpFile();
  // The port list's items after "19" on this computer.
  std::vector<std::string> MorePorts() const;
  void captureChanged();
  void box(const std::string& text) const;

  // Before the capture file, which may report a change as it is made.
  Controls* controls_ = nullptr;
  std::function<void()> showControls_;
  Box startUpBox_;
  Box windowBox_;
  WritableFiles files_;
  CommsSettings comms_;
  CaptureFile capture_;
};

}  // namespace qrv::ui
