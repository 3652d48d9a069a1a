#pragma once
// The main window on the Win32 API: every control at its fixed place (from the shared
// layout), the serial port Serial1, the upload sequencer and the timer Timer1 that drives it.
// The sequencer writes what it shows into its controls model; the window copies that model
// into the controls after every tick and handler.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "sequencer/SequencerHooks.h"
#include "sequencer/UploadSequencer.h"
#include "serial/TSerial.h"

namespace qrv::ui {

class HelpViewer;
class Win32Controls;
class Win32EventPump;

struct TForm1Options {
  // Shows an error in a modal box; empty: the application's error box.
  std::function<void(const std::string& text)> errorBox;
  // The capture file. Not owned; nullptr: capture is never on.
  CaptureSink* capture = nullptr;
  // Where a port that opened is remembered. Not owned; nullptr: nowhere.
  CommsSettingsStore* settings = nullptr;
  // Start-up selection of the port and baud lists (it may call SelectCommPort and
  // SelectBaudRate); empty: port "1" and baud "38400". An error it raises is shown and
  // start-up goes on.
  std::function<void(class TForm1&)> readCommsSettings;
  // The help file; a name without a directory is looked for in ProgramDir.
  std::string helpFile = "RUVadozi.HLP";
};

class TForm1 {
public:
  static constexpr char kWindowClass[] = "TForm1";

  // Lays out the window and runs FormActivate (start-up); Timer1 runs from then on. The
  // window is shown by the caller.
  explicit TForm1(TForm1Options options = {});
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND handle() const { return window_; }
  void setFileChooser(FileChooser* chooser);

  UploadSequencer& sequencer() { return *seq_; }
  const std::string& ProgramDir() const { return programDir_; }

  // Selects the item of that text; a text that is not in the list leaves no selection (and
  // an empty port text in the model).
  void SelectCommPort(const std::string& text);
  void SelectBaudRate(const std::string& text);

  // Copies the controls model into the controls.
  void ShowControls();

  void BtnCaptureFileClick();
  void BtnHelpClick();
  void BtnCloseClick();
  void Timer1Timer();

private:
  class ChooserSlot;
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id, int code);
  void FormActivate();
  void FormClose();
  void ErrorBox(const std::string& text);
  bool Dispatch(const std::function<void()>& handler);
  void RunCommand(void (UploadSequencer::*command)());
  std::string ListText(const char* name) const;
  void SetTimer1(int intervalMs);
  std::string HelpFilePath() const;

  TForm1Options options_;
  std::string programDir_;
  NoCapture noCapture_;
  NoCommsSettings noSettings_;
  std::unique_ptr<ChooserSlot> chooser_;
  std::unique_ptr<Win32EventPump> pump_;
  std::unique_ptr<TSerial> serial_;
  std::unique_ptr<UploadSequencer> seq_;
  HWND window_ = nullptr;
  std::unique_ptr<Win32Controls> controls_;
  std::unique_ptr<HelpViewer> helpViewer_;
  int openErrorBoxes_ = 0;
  int timerInterval_ = 0;  // 0: Timer1 is off
  Controls shown_;
  bool shownOnce_ = false;
};

}  // namespace qrv::ui
