#pragma once
// The production line window on the Win32 API: the controls of layout::LineWindow() built by
// Win32Controls, wired to the toolkit-free LineWindowCore, and one tile per port of the run
// inside "TileArea", laid out by line::TileGrid. A timer polls the core every
// kPollMilliseconds and copies what changed into the controls and tiles.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Win32Controls.h"
#include "ui/shared/LineWindowCore.h"

namespace qrv::ui {

// The tiles, for whoever reads them from outside (the window's tests): a tile is a window of
// class kLineTileClass with the identifier LineTileId(port), clear of the table's controls'
// numbers, inside the window of class kLineTilesClass and identifier kLineTilesId that fills
// "TileArea" and scrolls when the tiles cannot fit readable; a tile's parts are its children
// with these identifiers (Gauge a progress bar, the others static texts).
inline constexpr wchar_t kLineTileClass[] = L"QrvLineTile";
inline constexpr wchar_t kLineTilesClass[] = L"QrvLineTiles";
inline constexpr int kLineTilesId = 999;
inline constexpr int LineTileId(int port) { return 1000 + port; }
enum class LineTilePart { Title = 1, State, Gauge, Blocks, LastText, Details };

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
  struct TileWindows;

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void command(int id, int code);
  void notify(const NMHDR& header);
  void dpiChanged(int dpi, const RECT& suggested);
  // As large as the table where the work area of the window's screen has room, else as much
  // as it has, never below the size that keeps the left column whole.
  void fitToWorkArea();
  // The summary line and the tile area over the client area's new size, the tiles again.
  void layOut();
  // The tiles' window asks to scroll (WM_VSCROLL, WM_MOUSEWHEEL); scrollTilesTo moves the
  // tiles so that the content's row `top` (pixels) is at its top.
  void scrollTiles(UINT message, WPARAM wParam);
  void scrollTilesTo(int top);
  static LRESULT CALLBACK TilesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // The operator's choices from the core into the controls.
  void showChoices();
  // The ports list (its rows and their checks) and "All ports" from the core.
  void showPorts();
  // Tiles, summary, message and the buttons' enabled states from the core.
  void showRun();
  void placeTiles();
  void showTile(TileWindows& shown, const line::Tile& tile);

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
  // WM_CLOSE: during a run, asks first (No by default); true when the window may close, every
  // port stopped and the report written.
  bool mayClose();

  std::unique_ptr<line::LineWindowCore> core_;
  HWND window_ = nullptr;
  std::unique_ptr<Win32Controls> controls_;
  std::vector<std::unique_ptr<TileWindows>> tiles_;
  HWND tilesWindow_ = nullptr;  // the tiles' parent inside "TileArea"
  int scrollTop_ = 0;           // pixels of the tiles scrolled above its top
  std::vector<line::PortChoice> shownPorts_;  // the rows the ports list shows
  bool fillingPorts_ = false;                 // the list's own changes, not the operator's
  bool asking_ = false;                       // the closing question is up
};

}  // namespace qrv::ui
