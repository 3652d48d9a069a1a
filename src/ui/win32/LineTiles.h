#pragma once
// The production line window's tiles on the Win32 API: one window per chosen port inside
// "TileArea", laid out by line::TileGrid, each with the parts of the shared tile layout and its
// state's colour. The tiles lie in a window of their own that fills the tile area and scrolls
// when the grid says the tiles cannot fit readable.
#include <windows.h>

#include <memory>
#include <vector>

#include "Win32Controls.h"
#include "ui/shared/LineRunTiles.h"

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
// A click on a tile sends its window's top-level window this message, the port in wParam.
inline constexpr UINT kLineTileClickedMessage = WM_APP + 3;
// The selected tile (where the next unit goes) carries this window property, and a thick edge.
inline constexpr wchar_t kLineTileSelectedProperty[] = L"QrvLineTileSelected";

class LineTiles {
public:
  // The tiles go inside area (the table's "TileArea"); controls gives the DPI and the fonts.
  LineTiles(HWND area, Win32Controls& controls);
  // The tile windows go with the area; this only unhooks their window's messages.
  ~LineTiles();
  LineTiles(const LineTiles&) = delete;
  LineTiles& operator=(const LineTiles&) = delete;

  // One tile per element of tiles, in their order (at most line::kMaxTiles); a new set of
  // ports makes the tiles anew and lays the grid out again.
  void show(const std::vector<line::Tile>& tiles);
  // The grid laid out again over the area's size and the DPI (the window was resized).
  void layOut();

private:
  struct TileWindows;

  void showTile(TileWindows& shown, const line::Tile& tile);
  // The tiles' window asks to scroll (WM_VSCROLL, WM_MOUSEWHEEL); scrollTo moves the tiles so
  // that the content's row `top` (pixels) is at its top.
  void scroll(UINT message, WPARAM wParam);
  void scrollTo(int top);
  static LRESULT CALLBACK TilesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND area_;
  Win32Controls& controls_;
  HWND window_ = nullptr;  // the tiles' parent inside "TileArea"
  int scrollTop_ = 0;      // pixels of the tiles scrolled above its top
  std::vector<std::unique_ptr<TileWindows>> tiles_;
};

}  // namespace qrv::ui
