#pragma once
// The production line window on the Win32 API: the controls of layout::LineWindow() built by
// Win32Controls, wired to the toolkit-free LineWindowCore, and one tile per port of the run
// inside "TileArea" (LineTiles). A timer polls the core every kPollMilliseconds and copies what
// changed into the controls and tiles.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "LineTiles.h"
#include "Win32Controls.h"
#include "ui/shared/LineWindowCore.h"

namespace qrv::ui {

class LineForm {
public:
  static constexpr wchar_t kWindowClass[] = L"QrvLineWindow";

  // Lays out the window at its screen's DPI and sizes it for its screen's work area, not yet
  // shown, and starts the core's timer.
  explicit LineForm(line::LineWindowCore::Hooks hooks);
  // Stops a run still going (its report is written) before the window goes.
  ~LineForm();
  LineForm(const LineForm&) = delete;
  LineForm& operator=(const LineForm&) = delete;

  HWND handle() const { return window_; }
  line::LineWindowCore& core() { return *core_; }

  // Keys that the window takes before the dialog manager sees them: a label's accelerator
  // (the focus goes to the control it names) and Enter in the range box (the range is
  // applied; Start is not pressed). True when the message was handled.
  bool preTranslate(const MSG& message);

private:
  friend LRESULT CALLBACK FormWindowProc<LineForm>(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void command(int id, int code);
  void notify(const NMHDR& header);
  void dpiChanged(int dpi, const RECT& suggested);
  // As large as the table where the work area of the window's screen has room, else as much
  // as it has, never below the size that keeps the left column whole.
  void fitToWorkArea();
  // The summary line and the tile area over the client area's new size, the tiles again.
  void layOut();

  // The operator's choices from the core into the controls.
  void showChoices();
  // The ports list (its rows and their checks) and "All ports" from the core.
  void showPorts();
  // Tiles, summary, message and the buttons' enabled states from the core.
  void showRun();
  // The work mode and Arm on device return from the core, and whether they can be changed.
  void showMode();
  // In station mode the keyboard goes to the Unit box, where a barcode reader types.
  void focusUnitBox();
  // The window got the keyboard (activated, a message box gone): the Unit box in station mode,
  // else the control that had it when the window was left.
  void takeFocus();

  void browse();
  // The range box's text as the choice; false (the reason in the message line) when it is
  // not a range.
  bool applyRange();
  void applyFile();
  // The reports folder's box as the choice, and Browse beside it (a folder picker).
  void applyReportsFolder();
  void browseReportsFolder();
  void start();
  void openReportsFolder();
  void setMessage(const std::string& text);
  // WM_CLOSE: while ports upload, asks first (No by default); true when the window may close,
  // every port stopped and the report written.
  bool mayClose();

  std::unique_ptr<line::LineWindowCore> core_;
  HWND window_ = nullptr;
  std::unique_ptr<Win32Controls> controls_;
  std::unique_ptr<LineTiles> tiles_;
  std::vector<line::PortChoice> shownPorts_;  // the rows the ports list shows
  bool fillingPorts_ = false;                 // the list's own changes, not the operator's
  bool asking_ = false;                       // the closing question is up
  HWND focusKept_ = nullptr;                  // the control that had the keyboard when the window was left
};

}  // namespace qrv::ui
