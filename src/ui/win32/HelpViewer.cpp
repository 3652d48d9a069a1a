#include "HelpViewer.h"

#include "ui/shared/Layout.h"

namespace qrv::ui {

namespace {
constexpr char kClass[] = "QrvHelpViewer";
constexpr int kCloseId = 1;
constexpr int kWidth = 520;
constexpr int kHeight = 440;

void Place(HWND window, HWND text, HWND close) {
  RECT r;
  ::GetClientRect(window, &r);
  ::MoveWindow(text, 8, 8, r.right - 16, r.bottom - 56, TRUE);
  ::MoveWindow(close, r.right - 97, r.bottom - 40, 89, 33, TRUE);
}
}  // namespace

std::string HelpTopicText(const HelpTopic& topic) {
  std::string text = topic.title + "\r\n";
  bool inParagraph = false;
  for (const std::string& line : topic.lines) {
    if (line.empty()) {
      text += "\r\n";
      inParagraph = false;
    } else if (line.starts_with("- ")) {
      text += (inParagraph ? "\r\n" : "") + std::string("  \x95 ") + line.substr(2) + "\r\n";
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
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  if (!::GetClassInfoA(instance, kClass, &wc)) {
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClass;
    ::RegisterClassA(&wc);
  }
  const std::string title = std::string(kApplicationTitle) + " Help";
  window_ = ::CreateWindowExA(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, kWidth,
                              kHeight, owner, nullptr, instance, this);
  text_ = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 10,
                            10, window_, nullptr, instance, nullptr);
  close_ = ::CreateWindowExA(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 10, 10,
                             window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCloseId)), instance, nullptr);
  for (HWND w : {text_, close_}) ::SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  Place(window_, text_, close_);
}

HelpViewer::~HelpViewer() {
  if (window_ != nullptr) {
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

void HelpViewer::showTopic(const HelpTopic& topic) {
  ::SetWindowTextA(text_, HelpTopicText(topic).c_str());
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::SetForegroundWindow(window_);
}

std::string HelpViewer::shownText() const {
  std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(text_)) + 1, '\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextA(text_, text.data(), static_cast<int>(text.size()))));
  return text;
}

LRESULT CALLBACK HelpViewer::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<HelpViewer*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (self != nullptr && self->text_ != nullptr) Place(window, self->text_, self->close_);
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCloseId || LOWORD(wParam) == IDCANCEL) ::ShowWindow(window, SW_HIDE);
      return 0;
    case WM_CLOSE:
      ::ShowWindow(window, SW_HIDE);  // kept for the next topic
      return 0;
    default:
      return ::DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace qrv::ui
