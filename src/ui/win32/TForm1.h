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
#include "Win32Controls.h"
#include "ui/shared/MainWindowCore.h"

namespace qrv::ui {

class HelpViewer;
class Win32EventPump;

class TForm1;
using TForm1Options = MainWindowOptions<TForm1>;

class TForm1 {
public:
  static constexpr wchar_t kWindowClass[] = L"TForm1";

  // Lays out the window and runs FormActivate (start-up); Timer1 runs from then on. The
  // window is shown by the caller.
  explicit TForm1(TForm1Options options = {});
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND handle() const { return window_; }
  void setFileChooser(FileChooser* chooser);

  UploadSequencer& sequencer() { return core_->sequencer(); }
  // The one path of every modal error box while the window runs: ticks start no step while
  // it is open.
  void ErrorBox(const std::string& text) { core_->ErrorBox(text); }
  const std::string& ProgramDir() const { return core_->ProgramDir(); }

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
  friend LRESULT CALLBACK FormWindowProc<TForm1>(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Command(int id, int code);
  void FormActivate();
  void DpiChanged(int dpi, const RECT& suggested);
  void FormClose();
  std::string ListText(const char* name) const;
  void SetTimer1(int intervalMs);

  TForm1Options options_;
  std::unique_ptr<MainWindowCore> core_;
  Win32EventPump* pump_ = nullptr;  // owned by core_
  HWND window_ = nullptr;
  std::unique_ptr<Win32Controls> controls_;
  std::unique_ptr<HelpViewer> helpViewer_;
  int timerInterval_ = 0;  // 0: Timer1 is off
  Controls shown_;
  bool shownOnce_ = false;
};

}  // namespace qrv::ui
