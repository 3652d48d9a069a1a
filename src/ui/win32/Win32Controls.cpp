/*
 * Builds a window's controls from a layout table and keeps their places, fonts, pictures, colours
 * and texts right as the DPI and the program's state change. The constructor calls create for each
 * table entry, which picks class and styles by kind and ends in layOut; setDpi runs layOut again
 * on the same windows. Fonts and pictures are made on demand, cached and owned by the object, so
 * the controls can use them only while it lives. The free functions around the class measure DPI
 * and frames, paint the gauge, answer label colour messages, register window classes and report
 * the layout as it really stands.
 */
#include "Win32Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Pictures.h"
#include "platform/WideText.h"
#include "resources.h"

namespace qrv::ui {

// The table writes colours as red, green, blue from the highest byte down, while a COLORREF has
// red in the lowest byte: 0xFF8000 becomes 0x0080FF.
COLORREF ColorOf(layout::Rgb rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

namespace {

using layout::ControlLayout;
using layout::Kind;

// In pixels at 96 DPI; layOut scales it before use.
constexpr int kRowHeight = 16;

// A frame holds controls, whose notifications go to their parent; the frame hands them on to
// the window, and paints its inside with the window's face, also where a control was hidden.
LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_DRAWITEM:
    case WM_VKEYTOITEM:
      // GA_ROOT reaches the window also from a frame within a frame. The answer must go back
      // unchanged, because the colour messages return the brush to paint with.
      return ::SendMessageW(::GetAncestor(frame, GA_ROOT), message, wParam, lParam);
    case WM_ERASEBKGND: {
      RECT inside;
      ::GetClientRect(frame, &inside);
      ::FillRect(reinterpret_cast<HDC>(wParam), &inside, ::GetSysColorBrush(COLOR_BTNFACE));
      // Tells the system that the background is done, so that it does not erase it again.
      return 1;
    }
    default:
      return ::DefSubclassProc(frame, message, wParam, lParam);
  }
}

// The gauge: a black bar on white with a single-line border and the whole percentage done,
// rounded down, in its middle, drawn white where the bar lies under it.
LRESULT CALLBACK GaugeProc(HWND gauge, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  // WM_PAINT covers the whole area, so erasing first would only make the gauge flicker.
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return ::DefSubclassProc(gauge, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(gauge, &ps);
  RECT all;
  ::GetClientRect(gauge, &all);
  // TRUE asks for the low end of the range, FALSE for the high end.
  const int low = static_cast<int>(::SendMessageW(gauge, PBM_GETRANGE, TRUE, 0));
  const int high = static_cast<int>(::SendMessageW(gauge, PBM_GETRANGE, FALSE, 0));
  const int position = static_cast<int>(::SendMessageW(gauge, PBM_GETPOS, 0, 0));
  // Computed in 64 bits, because the products below can pass the range of an int: 30,000,000 done
  // times 100 is 3,000,000,000.
  const long long span = static_cast<long long>(high) - low;
  const long long done = span > 0 ? static_cast<long long>(position) - low : 0;
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::FrameRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  RECT inner = {all.left + 1, all.top + 1, all.right - 1, all.bottom - 1};
  RECT bar = inner;
  // With a range of 0 to 200, position 75 and 300 pixels inside, the bar is 112 pixels wide and
  // the text reads 37%; both divisions round down. An empty range gives no bar and 0%.
  bar.right = inner.left + static_cast<LONG>(span > 0 ? done * (inner.right - inner.left) / span : 0);
  ::FillRect(dc, &bar, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  const std::wstring text = std::to_wstring(span > 0 ? done * 100 / span : 0) + L"%";
  HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(gauge, WM_GETFONT, 0, 0)));
  ::SetBkMode(dc, TRANSPARENT);
  // The text is drawn twice at the same place, black clipped to the part right of the bar and
  // white clipped to the bar. The saved state is restored in between, because IntersectClipRect
  // can only make the clip region smaller.
  const int saved = ::SaveDC(dc);
  ::IntersectClipRect(dc, bar.right, inner.top, inner.right, inner.bottom);
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::DrawTextW(dc, text.c_str(), -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::RestoreDC(dc, saved);
  ::IntersectClipRect(dc, bar.left, bar.top, bar.right, bar.bottom);
  ::SetTextColor(dc, RGB(255, 255, 255));
  ::DrawTextW(dc, text.c_str(), -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(dc, oldFont);
  ::EndPaint(gauge, &ps);
  return 0;
}

DWORD LabelStyle(const ControlLayout& control) {
  // "&" in a status line is text; a label whose caption marks an accelerator underlines it.
  DWORD style = layout::Accelerator(control.caption) != 0 ? 0 : SS_NOPREFIX;
  switch (control.halign) {
    // Without wrapping, a text that is too long is cut off at the label's edge and does not run on
    // into a second line.
    case layout::HAlign::Left: style |= control.wrapping ? SS_LEFT : SS_LEFTNOWORDWRAP; break;
    case layout::HAlign::Centre: style |= SS_CENTER; break;
    case layout::HAlign::Right: style |= SS_RIGHT; break;
  }
  if (control.valign == layout::VAlign::Middle) style |= SS_CENTERIMAGE;  // one line, in the middle
  return style;
}

int BitmapOf(layout::Picture picture) {
  switch (picture) {
    case layout::Picture::Logo: return QRV_BMP_LOGO;
    case layout::Picture::Start: return QRV_BMP_START;
    case layout::Picture::File: return QRV_BMP_FILE;
    case layout::Picture::Back: return QRV_BMP_BACK;
    case layout::Picture::Close:
    case layout::Picture::StandardCancel: return QRV_BMP_CLOSE;
    case layout::Picture::StandardOk: return QRV_BMP_OK;
    // 0 stands for no bitmap resource: setPicture takes the help picture from HelpPictures, and
    // layOut leaves an image without a bitmap alone.
    case layout::Picture::StandardHelp:
    case layout::Picture::None: break;
  }
  return 0;
}

// A function of user32 that older systems lack, or nullptr.
template <class Function>
Function User32(const char* name) {
  // The name is looked up at run time, so that the program also starts where the function does not
  // exist. The caller has to name the exact signature with WINAPI, since nothing checks the cast.
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

// Replaces only the painting: range and position are still kept by the progress bar, and GaugeProc
// reads them back from it. The range is 0 to 100 until a caller sets another.
void PaintAsGauge(HWND progressBar) {
  ::SetWindowSubclass(progressBar, GaugeProc, 1, 0);
  ::SendMessageW(progressBar, PBM_SETRANGE32, 0, 100);
}

std::string ReadWindowText(HWND hwnd) {
  const auto length = ::SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
  const auto copied = ::SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  // The length asked for first may be larger than the text really is, so the string is cut to the
  // number of characters copied; this also removes the closing null.
  text.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
  return Narrow(text);
}

void WriteWindowText(HWND hwnd, const std::string& text) { ::SetWindowTextW(hwnd, Widen(text).c_str()); }

int WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Static, so the lookup is done once, at the first call.
  static const auto getDpiForWindow = User32<GetDpiForWindowFunction>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && window != nullptr) {
    // 0 means that the window is not valid; the screen's DPI is used then, as on systems without
    // the function.
    if (const UINT dpi = getDpiForWindow(window); dpi > 0) return static_cast<int>(dpi);
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : layout::kBaseDpi;
}

SIZE OuterSize(DWORD style, DWORD exStyle, int clientWidth, int clientHeight, int dpi) {
  using AdjustForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = User32<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  RECT r = {0, 0, clientWidth, clientHeight};
  // The older function has no DPI argument, so it serves only where the newer one is absent or
  // fails. FALSE says that the window has no menu.
  if (adjustForDpi == nullptr || !adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))) {
    ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
  }
  // The rectangle grows to both sides of the client area, so left and top turn negative: from -8
  // to 808 gives a width of 816.
  return {r.right - r.left, r.bottom - r.top};
}

Win32Controls::Win32Controls(HWND window, const layout::WindowLayout& table)
    : window_(window), table_(table), dpi_(WindowDpi(window)) {
  WriteWindowText(window, std::string(table.caption));
  ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(baseFont()), FALSE);
  for (const ControlLayout& control : table.controls) {
    // get throws for a name not created yet, so the table must list a frame before the controls
    // inside it.
    HWND parent = control.parent.empty() ? window : get(control.parent);
    controls_[control.name] = create(parent, control, id(control.name));
  }
  // The dialog manager walks each parent's controls in z-order, entering frames. So each
  // control that takes the focus, and each frame by the first such control inside it, goes
  // to the end of its parent's order, in keyboard order.
  std::map<std::string_view, int> firstInside;
  for (const ControlLayout* control : layout::TabOrder(table)) {
    for (std::string_view name = control->name; !name.empty(); name = layout::Find(table, name).parent) {
      // try_emplace keeps the number that came first, so a frame gets the one of its first
      // control. With controls 3 and 4 in a frame and button 5 beside it, the frame counts as 3
      // and comes before the button.
      firstInside.try_emplace(name, control->tabOrder);
    }
  }
  // The map is ordered by name, so its entries are copied and sorted by number. A frame shares its
  // number with a control inside it, but the two have different parents and do not compete for a
  // place.
  std::vector<std::pair<int, std::string_view>> order;
  for (const auto& [name, first] : firstInside) order.emplace_back(first, name);
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) { return a.first < b.first; });
  // Each window moved goes behind the ones moved before it. Those without a place in the keyboard
  // order, such as labels, stay in front.
  for (const auto& [first, name] : order) {
    ::SetWindowPos(get(name), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

Win32Controls::~Win32Controls() {
  for (auto& [key, handle] : fonts_) ::DeleteObject(handle);
  releasePictures();
}

void Win32Controls::releasePictures() {
  for (auto& [picture, handle] : pictures_) {
    // pictures_ holds two kinds of handle under one type: the logo is a bitmap, the others are
    // image lists, and each kind needs its own call to free it.
    if (picture == layout::Picture::Logo) {
      ::DeleteObject(handle);
    } else {
      ::ImageList_Destroy(static_cast<HIMAGELIST>(handle));
    }
  }
  pictures_.clear();
}

void Win32Controls::setDpi(int dpi) {
  if (dpi == dpi_) return;
  // Set before anything is remade, because font, layOut and setPicture all read it.
  dpi_ = dpi;
  // The controls let go of the old fonts and pictures only once they have the new ones.
  auto oldFonts = std::exchange(fonts_, {});
  // With both caches empty, the calls below make new fonts and pictures and do not find the old
  // ones.
  auto oldPictures = std::exchange(pictures_, {});
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(baseFont()), FALSE);
  for (const ControlLayout& control : table_.controls) layOut(get(control.name), control);
  for (auto& [key, handle] : oldFonts) ::DeleteObject(handle);
  // releasePictures frees what is in pictures_, so the old set is swapped in for it; the new set
  // waits in oldPictures and is moved back afterwards.
  std::swap(pictures_, oldPictures);
  releasePictures();
  pictures_ = std::move(oldPictures);
  ::InvalidateRect(window_, nullptr, TRUE);
}

HFONT Win32Controls::font(int pixels, bool bold, bool italic) {
  // The key holds the unscaled size, so a cached font is right for one DPI only; that is why
  // setDpi empties the cache.
  const auto key = std::make_tuple(pixels, bold, italic);
  if (auto found = fonts_.find(key); found != fonts_.end()) return found->second;
  // A negative height is the character height, as the layout gives it. ClearType where the
  // system has it; any character set, so that a folder's name in any script shows.
  HFONT made = ::CreateFontW(-layout::Scaled(pixels, dpi_), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, Widen(table_.fontFamily).c_str());
  fonts_[key] = made;
  return made;
}

HWND Win32Controls::create(HWND parent, const ControlLayout& control, int id) {
  DWORD style = WS_CHILD | (control.hiddenAtStart ? 0 : WS_VISIBLE);
  DWORD exStyle = 0;
  const wchar_t* windowClass = L"STATIC";
  // A negative tabOrder keeps the control out of the Tab sequence.
  if (control.tabOrder >= 0) style |= WS_TABSTOP;
  switch (control.kind) {
    case Kind::Image: style |= SS_BITMAP | SS_CENTERIMAGE; break;
    case Kind::Label: style |= LabelStyle(control); break;
    case Kind::Frame:
      windowClass = L"BUTTON";
      style |= BS_GROUPBOX;
      exStyle |= WS_EX_CONTROLPARENT;  // keyboard moves into it
      break;
    case Kind::DropDownList:
      windowClass = L"COMBOBOX";
      // There is no CBS_SORT, so items keep the order in which they were added; TForm2 uses the
      // index chosen as an index into its own vectors.
      style |= CBS_DROPDOWNLIST | WS_VSCROLL;
      break;
    case Kind::Button:
      windowClass = L"BUTTON";
      style |= control.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      break;
    case Kind::ProgressBar:
      windowClass = PROGRESS_CLASSW;
      style |= PBS_SMOOTH;
      break;
    case Kind::EditBox:
      windowClass = L"EDIT";
      style |= ES_AUTOHSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case Kind::ListBox:
      windowClass = L"LISTBOX";
      // Unsorted for the same reason as the drop-down list. LBS_NOINTEGRALHEIGHT keeps the height
      // the table gives, where the system would otherwise shrink it to whole rows.
      style |= LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case Kind::CheckBox:
      windowClass = L"BUTTON";
      style |= BS_AUTOCHECKBOX;
      break;
    case Kind::CheckList:
      // One column of rows with a check box each, without a header: checked with the mouse
      // or the space bar, each change told to the window (LVN_ITEMCHANGED).
      windowClass = WC_LISTVIEWW;
      style |= LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
  }
  // Created without a size, since layOut places it below. For a child window the menu argument
  // carries the control's id, by which Command and the layout report know it.
  HWND made = ::CreateWindowExW(exStyle, windowClass, Widen(control.caption).c_str(), style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  if (made == nullptr) throw std::runtime_error("cannot create the control " + std::string(control.name));
  switch (control.kind) {
    case Kind::Label: colours_[made] = control.colour; break;
    // Done before any control is created inside the frame, so that their first notifications
    // already go on to the window.
    case Kind::Frame: ::SetWindowSubclass(made, FrameProc, 1, 0); break;
    case Kind::ProgressBar: PaintAsGauge(made); break;
    case Kind::CheckList: {
      ::SendMessageW(made, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                     LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
      // The column gets its real width in layOut, which knows the size of the list.
      LVCOLUMNW column{};
      column.mask = LVCF_WIDTH;
      ::SendMessageW(made, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
      break;
    }
    case Kind::DropDownList:
      for (const char* item : control.items) {
        ::SendMessageW(made, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
      }
      ::SendMessageW(made, CB_SETMINVISIBLE, static_cast<WPARAM>(control.rowsShown), 0);
      break;
    default: break;
  }
  // Last, because for a drop-down list the heights are measured on the finished control.
  layOut(made, control);
  return made;
}

// Runs at creation and again at each change of DPI, so each step here must bear being repeated on
// the same window.
void Win32Controls::layOut(HWND made, const ControlLayout& control) {
  const layout::Rect r = layout::Scaled(control.place, dpi_);
  const int row = layout::Scaled(kRowHeight, dpi_);
  int height = r.height;
  // For a drop-down list the window's height includes the opened list: 8 rows at 96 DPI add 8 * 16
  // + 2 = 130 pixels to the table's height.
  if (control.kind == Kind::DropDownList) height += control.rowsShown * row + 2;  // the height it has when opened
  ::SetWindowPos(made, nullptr, r.left, r.top, r.width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // A point size given through setLook goes before the table's font, so that it outlasts a change
  // of DPI.
  const auto points = points_.find(made);
  HFONT f = points != points_.end() && points->second > 0
                ? font(layout::PointsToPixels(points->second))
                : font(control.font.pixels > 0 ? control.font.pixels : table_.fontPixels, control.font.bold,
                       control.font.italic);
  ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  switch (control.kind) {
    case Kind::DropDownList: {
      // The closed list's height is its selection field's and its border's: the field gets
      // what the table's height leaves.
      ::SendMessageW(made, CB_SETITEMHEIGHT, 0, row);
      // The field's height is corrected by what the closed list is off, from the value set
      // last (Wine reads back a little more than was set).
      LRESULT field = ::SendMessageW(made, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
      for (int attempt = 0; attempt < 3; ++attempt) {
        RECT closed;
        ::GetWindowRect(made, &closed);
        // If the closed list is 24 high where the table wants 21, off is -3 and a field of 18 is
        // set to 15. The loop measures again after each change, and stops when the height fits,
        // when the field would vanish, or after three attempts.
        const LRESULT off = r.height - (closed.bottom - closed.top);
        if (off == 0 || field + off <= 0) break;
        field += off;
        ::SendMessageW(made, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
      }
      break;
    }
    case Kind::ListBox: ::SendMessageW(made, LB_SETITEMHEIGHT, 0, row); break;
    case Kind::CheckList: {
      // The one column fills the list beside a vertical scroll bar.
      RECT inside;
      ::GetClientRect(made, &inside);
      // The scroll bar's width is left free even while none is shown, and the width never falls
      // below 1.
      const int scrollBar = ::GetSystemMetrics(SM_CXVSCROLL);
      ::SendMessageW(made, LVM_SETCOLUMNWIDTH, 0, std::max<LONG>(1, inside.right - scrollBar));
      break;
    }
    case Kind::Image:
      if (const int bitmap = BitmapOf(control.picture)) {
        HBITMAP logo = LogoBitmap(bitmap, dpi_, ::GetSysColor(COLOR_BTNFACE));
        // pictures_ owns the bitmap from here on. releasePictures deletes a bitmap only under
        // Picture::Logo, so an Image control must carry that picture.
        pictures_[control.picture] = logo;
        ::SendMessageW(made, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo));
        // The static control takes the picture's size; it keeps its place, the picture centred.
        ::SetWindowPos(made, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case Kind::Button: setPicture(made, control.picture); break;
    default: break;
  }
}

void Win32Controls::setPicture(HWND button, layout::Picture picture) {
  if (picture == layout::Picture::None) return;
  HIMAGELIST images = nullptr;
  // Buttons with the same picture share one image list, which is freed once, from the cache.
  if (auto found = pictures_.find(picture); found != pictures_.end()) {
    images = static_cast<HIMAGELIST>(found->second);
  } else {
    images = picture == layout::Picture::StandardHelp
                 ? HelpPictures(dpi_)
                 : ButtonPictures(BitmapOf(picture), dpi_, ::GetSysColor(COLOR_BTNFACE));
    pictures_[picture] = images;
  }
  BUTTON_IMAGELIST list{};
  list.himl = images;
  // 4 pixels at 96 DPI between the button's left edge and the picture.
  list.margin = {layout::Scaled(4, dpi_), 0, 0, 0};
  list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
  ::SendMessageW(button, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
}

// Returns a handle for each name in the table and throws for any other, so callers use the result
// without testing it for null.
HWND Win32Controls::get(std::string_view name) const {
  const auto found = controls_.find(name);
  if (found == controls_.end()) {
    throw std::logic_error(std::string(table_.name) + " has no control " + std::string(name));
  }
  return found->second;
}

void Win32Controls::setText(std::string_view name, const std::string& text) const {
  HWND control = get(name);
  // ShowControls hands over the same texts again and again; writing only a changed one avoids
  // flicker and, for an edit box, a needless EN_CHANGE and a lost caret position.
  if (ReadWindowText(control) != text) WriteWindowText(control, text);
}

std::string Win32Controls::text(std::string_view name) const { return ReadWindowText(get(name)); }

void Win32Controls::setVisible(std::string_view name, bool visible) const {
  HWND control = get(name);
  // IsWindowVisible is also false when the parent is hidden, while the style bit speaks for the
  // control alone. Both are compared, so that a control hidden inside a hidden frame stays hidden
  // when the frame comes back.
  if ((::IsWindowVisible(control) != FALSE) != visible || ((::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0) != visible) {
    ::ShowWindow(control, visible ? SW_SHOWNA : SW_HIDE);
  }
}

void Win32Controls::setLook(std::string_view name, layout::Rgb colour, int points) {
  HWND control = get(name);
  const layout::ControlLayout& table = layout::Find(table_, name);
  // Kept for layOut, which needs it at the next change of DPI; 0 or less means the table's font.
  points_[control] = points;
  HFONT f = points > 0 ? font(layout::PointsToPixels(points))
                       : font(table.font.pixels > 0 ? table.font.pixels : table_.fontPixels, table.font.bold, table.font.italic);
  // Compared before colour and font are overwritten below. The font is set without a redraw, so
  // the control is repainted only when something differs.
  const bool changed = colours_[control] != colour ||
                       reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)) != f;
  colours_[control] = colour;
  ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  if (changed) ::InvalidateRect(control, nullptr, TRUE);
}

HBRUSH Win32Controls::colourOf(HWND control, HDC dc) const {
  const auto found = colours_.find(control);
  // Controls without a colour entry get nullptr, which makes the caller fall back to the system's
  // own colours.
  if (found == colours_.end()) return nullptr;
  ::SetTextColor(dc, ColorOf(found->second));
  ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
  // A brush owned by the system, which must not be deleted; handing out a newly made brush for
  // each message would leak.
  return ::GetSysColorBrush(COLOR_BTNFACE);
}

LRESULT LabelColourMessage(const Win32Controls* controls, HWND window, WPARAM wParam, LPARAM lParam) {
  // controls is null as long as the window is still building its controls.
  if (controls != nullptr) {
    if (HBRUSH brush = controls->colourOf(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam))) {
      return reinterpret_cast<LRESULT>(brush);
    }
  }
  return ::DefWindowProcW(window, WM_CTLCOLORSTATIC, wParam, lParam);
}

void RegisterFormClass(const wchar_t* name, WNDPROC proc, HICON icon) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  // A class can be registered only once in a process, so a second window of the same class uses
  // the first registration, with the procedure and icon given then.
  if (::GetClassInfoW(instance, name, &wc)) return;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = name;
  ::RegisterClassW(&wc);
}

namespace {

struct Search {
  int id;
  HWND found;
};

BOOL CALLBACK FindById(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (::GetDlgCtrlID(child) != search->id) return TRUE;
  search->found = child;
  // FALSE ends the enumeration at the first match; when there is none, found keeps the null it was
  // given.
  return FALSE;
}

void TabWalk(HWND parent, const layout::WindowLayout& table, std::vector<std::string>& order) {
  // Goes through the siblings from the top of the z-order down, which is the order in which the
  // dialog manager moves the focus.
  for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const std::string_view name = layout::ControlName(table, ::GetDlgCtrlID(child));
    // Children that the table does not know are left out together with everything inside them.
    if (name.empty()) continue;
    if (::GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP) order.emplace_back(name);
    // Only windows with this style are entered, as the dialog manager does, so the controls of a
    // frame appear at the frame's place in the order.
    if (::GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) TabWalk(child, table, order);
  }
}

}  // namespace

std::string Win32LayoutReport(HWND window, const layout::WindowLayout& table) {
  std::vector<layout::LaidOutControl> controls;
  for (const ControlLayout& control : table.controls) {
    // The search also goes through the controls inside frames, so an id must be unique in the
    // whole window and not only within its parent.
    Search search{layout::ControlId(table, control.name), nullptr};
    ::EnumChildWindows(window, FindById, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      // A missing control is listed with an empty place, so that the report still covers the whole
      // table.
      controls.push_back({std::string(control.name), {}, "(missing)"});
      continue;
    }
    // Measured on the screen and then mapped to the parent's client area as two corner points,
    // because the table gives places relative to the parent.
    RECT r;
    ::GetWindowRect(search.found, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(search.found), reinterpret_cast<POINT*>(&r), 2);
    controls.push_back({std::string(control.name),
                        {r.left, r.top, r.right - r.left, r.bottom - r.top},
                        ReadWindowText(search.found)});
  }
  std::vector<std::string> tabOrder;
  TabWalk(window, table, tabOrder);
  return layout::LayoutReport(table, controls, tabOrder);
}

}  // namespace qrv::ui
