#pragma once
// What the main window does free of any toolkit, the same under Qt and Win32. It owns the event
// pump, the serial port Serial1 and the upload sequencer. It runs every handler through Dispatch
// (an error goes to the error box, then the model is shown) and keeps the count of open error
// boxes that Timer1Timer looks at. Each front end's TForm1 holds one and feeds it with its error
// box, its event pump and its ShowControls.
// Failures: what a handler raises goes to the error box, and the model is shown after it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/EventPump.h"
#include "sequencer/SequencerHooks.h"
#include "sequencer/UploadSequencer.h"
#include "serial/TSerial.h"
#include "ui/shared/HelpFile.h"

namespace qrv::ui {

// What the program entry (or a test) gives the main window; Form is the front end's TForm1.
template <class Form>
struct MainWindowOptions {
  // Shows an error in a modal box; empty: the application's error box.
  std::function<void(const std::string& text)> errorBox;
  // The capture file. Not owned; nullptr: capture is never on.
  CaptureSink* capture = nullptr;
  // Where a port that opened is remembered. Not owned; nullptr: nowhere.
  CommsSettingsStore* settings = nullptr;
  // Start-up selection of the port and baud lists (it may call SelectCommPort and
  // SelectBaudRate); empty: port "1" and baud "38400". An error it raises is shown and
  // start-up goes on.
  std::function<void(Form&)> readCommsSettings;
  // The help file; a name without a directory is looked for in ProgramDir.
  std::string helpFile = "RUVadozi.HLP";
};

class MainWindowCore {
public:
  using TextHook = std::function<void(const std::string& text)>;

  struct Hooks {
    // Shows an error in a modal box.
    TextHook errorBox;
    // Makes the window's event pump; onError shows what a handler run from its loop raised.
    std::function<std::unique_ptr<EventPump>(TextHook onError)> makePump;
    // Copies the controls model into the widgets.
    std::function<void()> showControls;
    // The capture file. Not owned; nullptr: capture is never on.
    CaptureSink* capture = nullptr;
    // Where a port that opened is remembered. Not owned; nullptr: nowhere.
    CommsSettingsStore* settings = nullptr;
    // The help file; a name without a directory is looked for in ProgramDir.
    std::string helpFile;
    // Where port N is looked for; empty: the serial port's own default.
    std::string deviceDirectory;
  };

  explicit MainWindowCore(Hooks hooks);
  // Closes the port; the sequencer goes before the port, the pump last.
  ~MainWindowCore();
  MainWindowCore(const MainWindowCore&) = delete;
  MainWindowCore& operator=(const MainWindowCore&) = delete;

  EventPump& pump() { return *pump_; }
  TSerial& Serial1() { return *serial_; }
  UploadSequencer& sequencer() { return *seq_; }
  CaptureSink& capture();

  // The file chooser, created after the window. Not owned; nullptr: "Choose File" answers
  // as if cancelled.
  void setFileChooser(FileChooser* chooser);

  const std::string& ProgramDir() const { return programDir_; }
  // Where the help file is looked for.
  std::string HelpFilePath() const;
  // Help's topic for the phase (HelpContext), its "@ports" line replaced by this platform's
  // text on the ports and the program's files; nothing when the file or the topic is missing,
  // which is said in the error box. Raises FileError for a file that cannot be read: call it
  // through Dispatch.
  std::optional<HelpTopic> HelpTopicToShow();

  // Start-up's model part: the program's directory, the labels and boxes as the window
  // opens, then selectLists (the port and baud lists) through Dispatch. Returns Timer1's
  // interval, to be started last so that no tick sees a half-prepared window.
  int FormActivate(const std::function<void()>& selectLists);

  // Every modal box the window shows while it runs goes through here (the port's, the run's,
  // the capture file's, the comms settings'), so that Timer1Timer knows one is open.
  void ErrorBox(const std::string& text);
  // Copies the model into the widgets.
  void ShowControls() { hooks_.showControls(); }
  // Runs a handler; an error it raises is shown in the error box and ends it there. The
  // window then shows the model as the handler left it. False when it failed.
  bool Dispatch(const std::function<void()>& handler);
  // A run command of the sequencer, then the model into the widgets.
  void RunCommand(void (UploadSequencer::*command)());
  void BtnCaptureFileClick();

  // Timer1's tick: a step of the sequencer, unless an error box is open. The interval
  // Timer1 runs at from then on; nullopt when no step ran.
  std::optional<int> Timer1Timer();

  // Closing, first part: every capture line logged so far goes to disk. False when that
  // failed; the window then stays, as after any failed handler.
  bool EndCapture();
  // Closing, once Timer1 is off: nothing more goes to the modem (a tick among whose pending
  // events Close was clicked finds the sequencer idle) and the port closes.
  void StopSending();

private:
  class ChooserSlot;

  Hooks hooks_;
  std::string programDir_;
  NoCapture noCapture_;
  NoCommsSettings noSettings_;
  int openErrorBoxes_ = 0;
  std::unique_ptr<ChooserSlot> chooser_;
  std::unique_ptr<EventPump> pump_;
  std::unique_ptr<TSerial> serial_;
  std::unique_ptr<UploadSequencer> seq_;
};

}  // namespace qrv::ui
