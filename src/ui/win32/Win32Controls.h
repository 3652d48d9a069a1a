#pragma once
// Builds a window's Win32 controls from its layout table (standard controls: static, button,
// group box, drop-down list, progress bar, list box, edit, check box, a list view of check
// boxes) and finds them by name again. Each control's identifier is its number in the table
// (layout::ControlId). The table is laid out at the window's DPI, and again when the window
// moves to a screen of another DPI. Texts are UTF-8 here and UTF-16 for the system.
#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "ui/shared/Layout.h"

namespace qrv::ui {

// The window procedure of a form that handles its own window's messages: the form, passed as
// the window's creation parameter, is kept in its user data and gets every message from
// WM_NCCREATE on through handle(). Form names this a friend.
template <class Form>
LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Form*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

class Win32Controls {
public:
  // Creates every control of table inside window, in the table's order, and puts the ones that
  // take the focus into the keyboard order. Frames pass their controls' notifications on to
  // window, so that its window procedure sees every control.
  Win32Controls(HWND window, const layout::WindowLayout& table);
  // The DPI the controls are laid out at, and laying them out again at another (WM_DPICHANGED).
  int dpi() const { return dpi_; }
  void setDpi(int dpi);
  ~Win32Controls();
  Win32Controls(const Win32Controls&) = delete;
  Win32Controls& operator=(const Win32Controls&) = delete;

  const layout::WindowLayout& table() const { return table_; }
  HWND get(std::string_view name) const;
  int id(std::string_view name) const { return layout::ControlId(table_, name); }
  // The control's name for a notification's identifier; empty for none of ours.
  std::string_view nameOf(int id) const { return layout::ControlName(table_, id); }

  void setText(std::string_view name, const std::string& text) const;
  std::string text(std::string_view name) const;
  void setVisible(std::string_view name, bool visible) const;
  // A label's text colour and size in points (0: its table font).
  void setLook(std::string_view name, layout::Rgb colour, int points);

  // WM_CTLCOLORSTATIC: the label's colour on the window's face; nullptr for others.
  HBRUSH colourOf(HWND control, HDC dc) const;

  // A font of the table's family, of that character height at 96 DPI, made at dpi().
  HFONT font(int pixels, bool bold = false, bool italic = false);
  HFONT baseFont() { return font(table_.fontPixels); }

private:
  HWND create(HWND parent, const layout::ControlLayout& control, int id);
  // Places a control, gives it its font and pictures, all at dpi().
  void layOut(HWND made, const layout::ControlLayout& control);
  void setPicture(HWND button, layout::Picture picture);
  void releasePictures();

  HWND window_;
  const layout::WindowLayout& table_;
  int dpi_;
  std::map<std::string_view, HWND> controls_;
  std::map<HWND, layout::Rgb> colours_;
  std::map<HWND, int> points_;  // a label's size in points from the model; 0: its table font
  std::map<std::tuple<int, bool, bool>, HFONT> fonts_;  // by their height at 96 DPI
  std::map<layout::Picture, HANDLE> pictures_;  // bitmaps and image lists, released at the end
};

// A form's WM_CTLCOLORSTATIC: its labels' colours (Win32Controls::colourOf), the system's for
// the rest and before the controls are made.
LRESULT LabelColourMessage(const Win32Controls* controls, HWND window, WPARAM wParam, LPARAM lParam);

// Registers a window class of this program once: the arrow cursor, the system's face colour
// behind it and, where given, the program's icon.
void RegisterFormClass(const wchar_t* name, WNDPROC proc, HICON icon = nullptr);

// What window shows of table's controls: places inside their frames, captions and the keyboard
// order, read through the controls' handles (also from another process), as a layout report.
std::string Win32LayoutReport(HWND window, const layout::WindowLayout& table);

// The window's look of a gauge on a progress bar: a black bar on white with the whole percentage
// in its middle; range 0 to 100 until set.
void PaintAsGauge(HWND progressBar);

// The DPI a window is shown at: its screen's where the system knows per-monitor DPI, else the
// system's.
int WindowDpi(HWND window);

// The outer size that gives a window of that style a client area of the size at dpi.
SIZE OuterSize(DWORD style, DWORD exStyle, int clientWidth, int clientHeight, int dpi);

// Text between the program (UTF-8) and a window (UTF-16); WM_GETTEXT rather than
// GetWindowText, so that it also reads a control of another process.
std::string ReadWindowText(HWND window);
// A colour of the layout tables as the system's.
COLORREF ColorOf(layout::Rgb rgb);
void WriteWindowText(HWND window, const std::string& text);

}  // namespace qrv::ui
