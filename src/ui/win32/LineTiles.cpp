/*
 * Shows one child window per port inside a scrolling window laid within the frame, and keeps them
 * in step with the tiles handed to show(). show() rebuilds the windows only when the ports or
 * their order differ, then has showTile() write what changed in each. layOut() places the
 * scrolling window, the tiles and their parts, and must run again after a change of size or DPI.
 * It shares scrollTop_ with scrollTo(), so a new layout keeps the operator's place. A click goes
 * up to the top-level window as a message, and the selection comes back through show().
 */
#include "LineTiles.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/WideText.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui {

namespace {

// A tile paints itself in its state's colour, kept in its user data as the system's COLORREF
// (where the window's tests read it too), and its texts in the colour that reads on it.
LRESULT CALLBACK TileProc(HWND tile, UINT message, WPARAM wParam, LPARAM lParam) {
  // Zero, which is black, until showTile() stores the state's colour.
  const auto colour = static_cast<COLORREF>(::GetWindowLongPtrW(tile, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT inside;
      ::GetClientRect(tile, &inside);
      ::SetDCBrushColor(dc, colour);
      ::FillRect(dc, &inside, static_cast<HBRUSH>(::GetStockObject(DC_BRUSH)));
      if (::GetPropW(tile, kLineTileSelectedProperty) != nullptr) {
        // The selected tile's edge: thick and dark, inside its border.
        ::SetDCBrushColor(dc, RGB(0x00, 0x20, 0xA0));
        // Three frames of one pixel, each a pixel further in, make the edge; it is not scaled with
        // the DPI.
        for (int i = 0; i < 3; ++i) {
          ::FrameRect(dc, &inside, static_cast<HBRUSH>(::GetStockObject(DC_BRUSH)));
          ::InflateRect(&inside, -1, -1);
        }
      }
      // Nonzero says the background is done, so the system does not erase it again.
      return 1;
    }
    // The tile's id was made by LineTileId(port), so taking LineTileId(0) off gives the port. The
    // texts lack SS_NOTIFY, so a click on one falls through to the tile.
    case WM_LBUTTONDOWN:
      ::SendMessageW(::GetAncestor(tile, GA_ROOT), kLineTileClickedMessage,
                     static_cast<WPARAM>(::GetDlgCtrlID(tile) - LineTileId(0)), 0);
      return 0;
    // Windows wants a window's properties removed before the window is gone.
    case WM_NCDESTROY:
      ::RemovePropW(tile, kLineTileSelectedProperty);
      return ::DefWindowProcW(tile, message, wParam, lParam);
    // Each text asks its parent, the tile, for colours before it paints; the brush returned fills
    // its background, so it blends into the tile.
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // A COLORREF holds red in its lowest byte, Rgb in its highest: 0xA02000 becomes 0x0020A0.
      const layout::Rgb background = GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
      ::SetTextColor(dc, ColorOf(line::TileTextColour(background)));
      ::SetBkColor(dc, colour);
      ::SetDCBrushColor(dc, colour);
      return reinterpret_cast<LRESULT>(::GetStockObject(DC_BRUSH));
    }
    default: return ::DefWindowProcW(tile, message, wParam, lParam);
  }
}

// Writing the same text again would repaint the control and make it flicker.
void SetTextIfChanged(HWND control, const std::string& text) {
  if (ReadWindowText(control) != text) WriteWindowText(control, text);
}

}  // namespace

// The windows of one tile and the values last written to them. Until shownOnce is set, shown holds
// only the port, so it must not be used to skip a write. A part's index is its LineTilePart value
// less one.
struct LineTiles::TileWindows {
  HWND tile = nullptr;
  std::array<HWND, 6> parts{};
  line::Tile shown;
  bool shownOnce = false;
  HWND part(LineTilePart which) const { return parts[static_cast<std::size_t>(which) - 1]; }
};

// The tiles' window starts with no size; layOut() gives it one. Its user data is set after
// creation, so messages sent while it is being created find null and get the default handling.
LineTiles::LineTiles(HWND area, Win32Controls& controls) : area_(area), controls_(controls) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterFormClass(kLineTileClass, TileProc);
  // The tiles are drawn over the frame's inside, not under it.
  ::SetWindowLongPtrW(area, GWL_STYLE, ::GetWindowLongPtrW(area, GWL_STYLE) | WS_CLIPCHILDREN);
  RegisterFormClass(kLineTilesClass, TilesProc);
  window_ = ::CreateWindowExW(0, kLineTilesClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL, 0, 0, 0,
                              0, area, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLineTilesId)), instance, nullptr);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// The window outlives this object and goes with its parent; clearing the pointer keeps later
// messages from reaching a destroyed object.
LineTiles::~LineTiles() {
  if (window_ != nullptr) ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
}

void LineTiles::show(const std::vector<line::Tile>& tiles) {
  // Position counts too: ports 3, 5 followed by 5, 3 are a rebuild, since each window's id carries
  // its port.
  bool samePorts = tiles.size() == tiles_.size();
  for (std::size_t i = 0; samePorts && i < tiles.size(); ++i) samePorts = tiles[i].port == tiles_[i]->shown.port;
  if (!samePorts) {
    // Destroying a tile destroys its parts with it.
    for (const auto& shown : tiles_) ::DestroyWindow(shown->tile);
    tiles_.clear();
    scrollTop_ = 0;
    for (const line::Tile& tile : tiles) {
      if (tiles_.size() >= static_cast<std::size_t>(line::kMaxTiles)) break;
      auto made = std::make_unique<TileWindows>();
      made->tile = ::CreateWindowExW(0, kLineTileClass, Widen(tile.title()).c_str(),
                                     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN, 0, 0, 0, 0, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(LineTileId(tile.port))),
                                     ::GetModuleHandleW(nullptr), nullptr);
      for (std::size_t part = 0; part < made->parts.size(); ++part) {
        const auto which = static_cast<LineTilePart>(part + 1);
        const bool gauge = which == LineTilePart::Gauge;
        // The last text wraps onto its second line; the others are cut at the tile's edge.
        const DWORD style = gauge ? 0 : SS_NOPREFIX | (which == LineTilePart::LastText ? SS_LEFT : SS_LEFTNOWORDWRAP);
        // Created hidden: the texts are shown just below, the gauge only once showTile() knows
        // whether the tile has one.
        made->parts[part] = ::CreateWindowExW(0, gauge ? PROGRESS_CLASSW : L"STATIC", L"", WS_CHILD | style, 0, 0, 0,
                                              0, made->tile, reinterpret_cast<HMENU>(static_cast<INT_PTR>(part + 1)),
                                              ::GetModuleHandleW(nullptr), nullptr);
        if (gauge) PaintAsGauge(made->parts[part]);
        if (!gauge) ::ShowWindow(made->parts[part], SW_SHOWNA);
      }
      // The next show() compares ports against this.
      made->shown.port = tile.port;
      tiles_.push_back(std::move(made));
    }
    // Places depend on the number of tiles, not on what they say, so a mere change of content
    // needs no layout.
    layOut();
  }
  // tiles_ is never longer than tiles, so the index holds for both.
  for (std::size_t i = 0; i < tiles_.size(); ++i) showTile(*tiles_[i], tiles[i]);
}

void LineTiles::layOut() {
  if (window_ == nullptr) return;
  const int dpi = controls_.dpi();
  RECT frame;
  ::GetClientRect(area_, &frame);
  // The tiles' window lies inside the frame's lines, so that tiles scrolled up pass under none.
  const int edge = layout::Scaled(2, dpi);
  const int below = layout::Scaled(8, dpi);  // the top line of a frame without a caption
  const layout::Rect inside{edge, below, std::max(0, static_cast<int>(frame.right) - 2 * edge),
                            std::max(0, static_cast<int>(frame.bottom) - below - edge)};
  ::SetWindowPos(window_, nullptr, inside.left, inside.top, inside.width, inside.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // The grid over the frame in 96-DPI units, as the table draws it, each tile then scaled.
  const int bar = ::GetSystemMetrics(SM_CXVSCROLL) * layout::kBaseDpi / dpi + 1;
  // The bar's width goes in as 96-DPI units, with one added to make up for the division's
  // truncation: 26 pixels at 144 DPI give 17, then 18.
  const line::TileGridPlaces grid =
      line::TileGrid({0, 0, static_cast<int>(frame.right) * layout::kBaseDpi / dpi,
                      static_cast<int>(frame.bottom) * layout::kBaseDpi / dpi},
                     static_cast<int>(tiles_.size()), bar);
  // The grid measures from the frame's top, the scrolling window starts lower; the difference is
  // taken off.
  const int content = grid.scrolls ? layout::Scaled(grid.contentHeight, dpi) - inside.top : 0;
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // A taller window may leave less to scroll: with 900 pixels of content and 600 in sight, an
  // offset of 400 becomes 300.
  scrollTop_ = grid.scrolls ? std::clamp(scrollTop_, 0, std::max(0, content - inside.height)) : 0;
  // The range includes its last value, so 900 pixels run from 0 to 899.
  scroll.nMax = std::max(0, content - 1);
  // A page of zero tells scrollTo() that there is nothing to scroll.
  scroll.nPage = grid.scrolls ? static_cast<UINT>(inside.height) : 0;
  scroll.nPos = scrollTop_;
  ::ShowScrollBar(window_, SB_VERT, grid.scrolls ? TRUE : FALSE);
  ::SetScrollInfo(window_, SB_VERT, &scroll, TRUE);
  for (std::size_t i = 0; i < tiles_.size() && i < grid.tiles.size(); ++i) {
    // From the frame's coordinates to those of the scrolling window, moved up by the offset.
    const layout::Rect r = layout::Scaled(grid.tiles[i], dpi);
    ::SetWindowPos(tiles_[i]->tile, nullptr, r.left - inside.left, r.top - inside.top - scrollTop_, r.width, r.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    const line::TileParts parts = line::PartsOfTile(grid.tiles[i]);
    const int pixels = line::TileFontPixels(grid.tiles[i]);
    // This order must match the values of LineTilePart, as each place goes to the window of the
    // same index.
    const layout::Rect places[] = {parts.title, parts.state, parts.gauge, parts.blocks, parts.lastText, parts.details};
    for (std::size_t part = 0; part < tiles_[i]->parts.size(); ++part) {
      const layout::Rect p = layout::Scaled(places[part], dpi);
      HWND made = tiles_[i]->parts[part];
      ::SetWindowPos(made, nullptr, p.left, p.top, p.width, p.height, SWP_NOZORDER | SWP_NOACTIVATE);
      // The port and its state in bold: what an operator looks for first.
      const auto which = static_cast<LineTilePart>(part + 1);
      const bool bold = which == LineTilePart::Title || which == LineTilePart::State;
      ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(controls_.font(pixels, bold)), TRUE);
    }
  }
  ::InvalidateRect(window_, nullptr, TRUE);
}

// Turns a bar or wheel message into a wanted top; scrollTo() brings it into range, so steps may
// overshoot here.
void LineTiles::scroll(UINT message, WPARAM wParam) {
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  if (!::GetScrollInfo(window_, SB_VERT, &scroll)) return;
  const int step = layout::Scaled(40, controls_.dpi());
  const int page = static_cast<int>(scroll.nPage);
  int top = scroll.nPos;
  if (message == WM_MOUSEWHEEL) {
    // A turn away from the operator is positive and moves towards the top: one notch is 40 pixels
    // at 96 DPI.
    top -= GET_WHEEL_DELTA_WPARAM(wParam) * step / WHEEL_DELTA;
  } else {
    switch (LOWORD(wParam)) {
      case SB_LINEUP: top -= step; break;
      case SB_LINEDOWN: top += step; break;
      case SB_PAGEUP: top -= page; break;
      case SB_PAGEDOWN: top += page; break;
      case SB_THUMBTRACK:
      // nTrackPos has the full 32 bits, where the message itself carries only 16.
      case SB_THUMBPOSITION: top = scroll.nTrackPos; break;
      case SB_TOP: top = 0; break;
      case SB_BOTTOM: top = scroll.nMax; break;
      // The end of a scroll, among others, moves nothing.
      default: return;
    }
  }
  scrollTo(top);
}

void LineTiles::scrollTo(int top) {
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE;
  if (!::GetScrollInfo(window_, SB_VERT, &scroll) || scroll.nPage == 0) return;
  // The furthest top puts the last page in sight: 899 + 1 - 600 = 300.
  top = std::clamp(top, 0, std::max(0, scroll.nMax + 1 - static_cast<int>(scroll.nPage)));
  if (top == scrollTop_) return;
  ::ScrollWindowEx(window_, 0, scrollTop_ - top, nullptr, nullptr, nullptr, nullptr,
                   SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  // Stored only now, because the distance moved above is taken from the old offset. The tiles
  // themselves were moved by that call, so no new layout is needed.
  scrollTop_ = top;
  ::SetScrollPos(window_, SB_VERT, top, TRUE);
}

LRESULT CALLBACK LineTiles::TilesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null before the constructor has stored the object and after the destructor has cleared it.
  auto* tiles = reinterpret_cast<LineTiles*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // A wheel message that a tile leaves to the default handling is passed up to this window.
  if (tiles != nullptr && (message == WM_VSCROLL || message == WM_MOUSEWHEEL)) {
    tiles->scroll(message, wParam);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

void LineTiles::showTile(TileWindows& shown, const line::Tile& tile) {
  const bool all = !shown.shownOnce;
  // Most of the work is saved here when nothing about the tile has changed.
  if (!all && shown.shown == tile) return;
  SetTextIfChanged(shown.part(LineTilePart::Title), tile.heading());
  SetTextIfChanged(shown.part(LineTilePart::State), tile.stateLine());
  SetTextIfChanged(shown.part(LineTilePart::Blocks), tile.blocksLine());
  SetTextIfChanged(shown.part(LineTilePart::LastText), tile.lastText);
  SetTextIfChanged(shown.part(LineTilePart::Details), tile.details);
  HWND gauge = shown.part(LineTilePart::Gauge);
  if (all || tile.percent != shown.shown.percent) {
    ::SendMessageW(gauge, PBM_SETPOS, static_cast<WPARAM>(tile.percent), 0);
    ::InvalidateRect(gauge, nullptr, FALSE);
  }
  // The gauge was created hidden, so the first pass must set its visibility even when the values
  // agree.
  if (all || tile.gauge != shown.shown.gauge) ::ShowWindow(gauge, tile.gauge ? SW_SHOWNA : SW_HIDE);
  // The colour is stored again only for a new state or selection; were it to depend on anything
  // else, that would have to be tested here too. The texts are redrawn with the tile because they
  // take their background from it.
  if (all || tile.state != shown.shown.state || tile.selected != shown.shown.selected) {
    ::SetWindowLongPtrW(shown.tile, GWLP_USERDATA, static_cast<LONG_PTR>(ColorOf(tile.colour())));
    // Only the property's presence is tested when painting; its value just has to be non-null.
    if (tile.selected) ::SetPropW(shown.tile, kLineTileSelectedProperty, reinterpret_cast<HANDLE>(1));
    else ::RemovePropW(shown.tile, kLineTileSelectedProperty);
    ::RedrawWindow(shown.tile, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  // Kept last, since the tests above compare against the previous tile.
  shown.shown = tile;
  shown.shownOnce = true;
}

}  // namespace qrv::ui
