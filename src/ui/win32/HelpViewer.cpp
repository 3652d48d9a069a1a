/*
 * Shows help topics as plain text in a window that is hidden, not destroyed, between topics. The
 * constructor creates the frame and its children, setFont sizes and places them, and showTopic
 * fills the edit control and brings the window forward. Proc finds its object through the window's
 * user data, set during creation and cleared before destruction.
 */
#include "HelpViewer.h"

#include "Win32Controls.h"
#include "platform/WideText.h"
#include "ui/shared/Layout.h"

namespace qrv::ui {

namespace {
constexpr wchar_t kClass[] = L"QrvHelpViewer";
constexpr int kCloseId = 1;
// Outer size of the frame at 96 DPI; at 144 DPI it becomes 780 by 660.
constexpr int kWidth = 520;
constexpr int kHeight = 440;

// Sizes in 96-DPI units, laid out at the window's DPI.
void Place(HWND window, HWND text, HWND close, int dpi) {
  RECT r;
  ::GetClientRect(window, &r);
  // For a client area of 500 by 400 at 96 DPI the text ends at y 352 and the button spans 360 to
  // 393, its right edge at 492, in line with the text's.
  auto s = [dpi](int units) { return layout::Scaled(units, dpi); };
  ::MoveWindow(text, s(8), s(8), r.right - s(16), r.bottom - s(56), TRUE);
  ::MoveWindow(close, r.right - s(97), r.bottom - s(40), s(89), s(33), TRUE);
}
}  // namespace

// Joins neighbouring plain lines into one paragraph, which the edit control can wrap. The lines
// "a", "b", "", "- c" under the title T become T, a blank line, "a b" and the bullet "c".
std::string HelpTopicText(const HelpTopic& topic) {
  std::string text = topic.title + "\r\n";
  bool inParagraph = false;
  for (const std::string& line : topic.lines) {
    if (line.empty()) {
      text += "\r\n";
      inParagraph = false;
    } else if (line.starts_with("- ")) {
      // A paragraph's last line is left open for a possible continuation, so an item that follows
      // directly has to end it first.
      text += (inParagraph ? "\r\n" : "") + std::string("  \u2022 ") + line.substr(2) + "\r\n";
      inParagraph = false;
    } else {
      if (!inParagraph) text += "\r\n";
      text += (inParagraph ? " " : "") + line;
      inParagraph = true;
    }
  }
  return text + "\r\n";
}

HelpViewer::HelpViewer(HWND owner, HFONT font) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterFormClass(kClass, Proc);
  dpi_ = WindowDpi(owner);
  const std::wstring title = Widen(std::string(kApplicationTitle) + " Help");
  // The last argument, this, comes back to Proc in WM_NCCREATE.
  window_ = ::CreateWindowExW(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              layout::Scaled(kWidth, dpi_), layout::Scaled(kHeight, dpi_), owner, nullptr, instance, this);
  text_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 10,
                            10, window_, nullptr, instance, nullptr);
  // The 10 by 10 size is provisional; setFont below does the real placing. For a child window the
  // menu parameter carries the id that WM_COMMAND reports.
  close_ = ::CreateWindowExW(0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10,
                             window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseId)), instance, nullptr);
  setFont(font);
}

void HelpViewer::setFont(HFONT font) {
  // The DPI is read again so that a new font and the layout match the window's present monitor.
  dpi_ = WindowDpi(window_);
  for (HWND w : {text_, close_}) ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  Place(window_, text_, close_, dpi_);
}

// With the user data cleared, messages sent during DestroyWindow no longer reach this object.
// Windows destroys the two children along with the frame.
HelpViewer::~HelpViewer() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

void HelpViewer::showTopic(const HelpTopic& topic) {
  WriteWindowText(text_, HelpTopicText(topic));
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::SetForegroundWindow(window_);
}

std::string HelpViewer::shownText() const {
  return ReadWindowText(text_);
}

LRESULT CALLBACK HelpViewer::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  // Null for messages that come before WM_NCCREATE, hence the checks on self.
  auto* self = reinterpret_cast<HelpViewer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      // A size message can also arrive during creation, before the children exist.
      if (self != nullptr && self->text_ != nullptr) Place(window, self->text_, self->close_, self->dpi_);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCloseId || LOWORD(wParam) == IDCANCEL) ::ShowWindow(window, SW_HIDE);
      return 0;
    case WM_CLOSE:
      ::ShowWindow(window, SW_HIDE);  // kept for the next topic
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace qrv::ui
