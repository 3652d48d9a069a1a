/*
 * Runs the program's main window: it builds the window and its controls from the layout table,
 * passes clicks and list choices on, and shows the state that comes back. Messages arrive in
 * handle, which sorts them to Command, Timer1Timer, DpiChanged or FormClose; the way back is
 * ShowControls, which compares the controls model with the copy shown last and writes the
 * differences. Start-up has a fixed order: core, window, controls, then the timer, because the
 * pump made by the core needs the window's handle and a tick needs them all. The destructor takes
 * the parts down with the timer first.
 */
#include "TForm1.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "ErrorBox.h"
#include "HelpViewer.h"
#include "Win32Controls.h"
#include "Win32EventPump.h"
#include "platform/Paths.h"
#include "platform/WideText.h"
#include "resources.h"
#include "serial/PortsPresent.h"
#include "ui/shared/HelpFile.h"
#include "ui/shared/Layout.h"

namespace qrv::ui {

namespace {
constexpr UINT_PTR kTimer1 = 1;
// An ordinary resizable window whose controls keep their places.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
const layout::WindowLayout& Table() { return layout::MainWindow(); }

// The outer size: the table's 800 x 600 at the window's DPI, the size the Qt window has, made
// larger only where the system's frame leaves too little room inside for the controls.
SIZE WindowSize(int dpi) {
  const layout::Rect place = layout::Scaled(Table().place, dpi);
  int right = 0;
  int bottom = 0;
  for (const layout::ControlLayout& control : Table().controls) {
    // A control inside a frame is placed relative to that frame, so its numbers cannot be compared
    // with the window's edges.
    if (!control.parent.empty()) continue;
    const layout::Rect r = layout::Scaled(control.place, dpi);
    right = std::max(right, r.left + r.width);
    bottom = std::max(bottom, r.top + r.height);
  }
  // An empty client area leaves the frame alone: cx and cy are the thickness of borders and title
  // bar together. If the controls reach to 790 and the frame takes 16, the result at 96 DPI is 806
  // wide and not the table's 800.
  const SIZE frame = OuterSize(kStyle & ~WS_CLIPCHILDREN, kExStyle, 0, 0, dpi);
  return {std::max<LONG>(place.width, right + frame.cx), std::max<LONG>(place.height, bottom + frame.cy)};
}
}  // namespace

TForm1::TForm1(TForm1Options options) : options_(std::move(options)) {
  // The lambda reads window_ when it is called, so it may be made before the window exists; an
  // error reported before then gets a null window.
  if (!options_.errorBox) {
    options_.errorBox = [this](const std::string& text) { ShowErrorBox(window_, text); };
  }
  core_ = std::make_unique<MainWindowCore>(MainWindowCore::Hooks{
      options_.errorBox,
      [this](MainWindowCore::TextHook onError) {
        auto pump = std::make_unique<Win32EventPump>(std::move(onError));
        // The core owns the pump. The plain pointer is kept for setWindow and for the wake
        // message, and is valid only as long as core_ is.
        pump_ = pump.get();
        return pump;
      },
      [this] { ShowControls(); }, options_.capture, options_.settings, options_.helpFile, {}});

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterFormClass(kWindowClass, FormWindowProc<TForm1>, ::LoadIconW(instance, MAKEINTRESOURCEW(QRV_ICON)));
  // The size given here is provisional, FormActivate sets the real one. Messages sent during this
  // call reach an object whose controls_ is still empty, which is why handle tests it.
  window_ = ::CreateWindowExW(kExStyle, kWindowClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr,
                              nullptr, instance, this);
  // This relies on the core having called the pump hook inside its constructor; otherwise pump_
  // would still be null here.
  pump_->setWindow(window_);
  controls_ = std::make_unique<Win32Controls>(window_, Table());
  // Ports above 19 present on this computer follow the fixed ones (the list is not sorted).
  for (const std::string& port : MorePortItems(core_->Serial1().DeviceDirectory()))
    ::SendMessageA(controls_->get("CommPortBox"), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port.c_str()));
  FormActivate();
}

TForm1::~TForm1() {
  // The timer stops first, so that no new tick is raised while the parts it works with are taken
  // down.
  if (window_ != nullptr) ::KillTimer(window_, kTimer1);
  core_.reset();  // closes the port
  pump_ = nullptr;
  // The viewer goes before the controls, because it was given a font that Win32Controls owns and
  // deletes.
  helpViewer_.reset();
  controls_.reset();
  // The user data is cleared before DestroyWindow, which sends messages to the window although
  // core and controls are already gone.
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

void TForm1::setFileChooser(FileChooser* chooser) { core_->setFileChooser(chooser); }

void TForm1::FormActivate() {
  const int dpi = controls_->dpi();
  const layout::Rect place = layout::Scaled(Table().place, dpi);
  const SIZE outer = WindowSize(dpi);
  ::SetWindowPos(window_, nullptr, place.left, place.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ::SendMessageW(controls_->get("Up_type"), CB_SETCURSEL, 0, 0);
  // The defaults are chosen before the settings are read, so that a setting replaces them and a
  // missing reader leaves port 1 at 38400 baud.
  const int interval = core_->FormActivate([this] {
    SelectCommPort("1");
    SelectBaudRate("38400");
    if (options_.readCommsSettings) options_.readCommsSettings(*this);
  });
  SetTimer1(interval);  // last, so that no tick sees a half-prepared window
}

// Starts Timer1 or changes its interval: SetTimer with an identifier already in use replaces that
// timer instead of adding a second one.
void TForm1::SetTimer1(int intervalMs) {
  timerInterval_ = intervalMs;
  ::SetTimer(window_, kTimer1, static_cast<UINT>(intervalMs), nullptr);
}

std::string TForm1::ListText(const char* name) const {
  HWND list = controls_->get(name);
  const auto index = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  // The length reported leaves out the closing null, hence one more character; the resize below
  // then cuts the null off again. "38400" takes a buffer of 6 and ends as 5 characters.
  std::wstring text(static_cast<std::size_t>(::SendMessageW(list, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
  return Narrow(text);
}

void TForm1::SelectCommPort(const std::string& text) {
  HWND list = controls_->get("CommPortBox");
  // Starting at -1 searches the list from its first item, and the whole text must match, so "1"
  // does not find "10".
  const auto index = ::SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(Widen(text).c_str()));
  ::SendMessageW(list, CB_SETCURSEL, index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index), 0);
  // A selection made by code raises no CBN_SELCHANGE, so Command is not called and the model has
  // to be updated here.
  sequencer().controls().CommPortBoxText = ListText("CommPortBox");
}

void TForm1::SelectBaudRate(const std::string& text) {
  HWND list = controls_->get("BaudRateBox");
  const auto index = ::SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(Widen(text).c_str()));
  ::SendMessageW(list, CB_SETCURSEL, index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index), 0);
  sequencer().controls().BaudRateBoxText = ListText("BaudRateBox");
}

// The one place where the model reaches the controls.
void TForm1::ShowControls() {
  const Controls& c = sequencer().controls();
  // shown_ starts as a default model, so equality alone proves nothing the first time; shownOnce_
  // makes the first call write everything.
  if (shownOnce_ && c == shown_) return;
  const bool all = !shownOnce_;
  for (const layout::ModelLabel& shown : layout::kModelLabels) {
    const LabelState& now = c.*shown.state;
    if (!all && now == shown_.*shown.state) continue;
    controls_->setLook(shown.name, layout::RgbOf(now.colour), now.pointSize);
    controls_->setText(shown.name, now.text);
    controls_->setVisible(shown.name, now.visible);
  }
  // These texts need no comparison here, because setText itself leaves an unchanged text alone.
  for (const layout::ModelText& shown : layout::kModelTexts) controls_->setText(shown.name, c.*shown.text);
  HWND gauge = controls_->get("Gauge");
  // With GaugeMax 0 the range becomes 0 to 1 at position 0, so that the gauge has no empty range
  // to divide by. A position of 70 with a maximum of 50 is held at 50.
  const int max = c.GaugeMax > 0 ? c.GaugeMax : 1;  // nothing to do reads 0%
  const int position = c.GaugeMax > 0 ? std::clamp(c.GaugePosition, 0, c.GaugeMax) : 0;
  if (all || c.GaugeMax != shown_.GaugeMax || c.GaugePosition != shown_.GaugePosition) {
    ::SendMessageW(gauge, PBM_SETRANGE32, 0, max);
    ::SendMessageW(gauge, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ::InvalidateRect(gauge, nullptr, FALSE);
  }
  // What goes is hidden before what comes is shown, so that two pages never stand together,
  // not even for an instant another program can see.
  for (const bool visible : {false, true}) {
    for (const layout::ModelVisibility& shown : layout::kModelVisibility) {
      if (c.*shown.visible == visible) controls_->setVisible(shown.name, visible);
    }
  }
  // Copied last, since the comparisons above need the old state until every control has been
  // written.
  shown_ = c;
  shownOnce_ = true;
}

void TForm1::BtnCaptureFileClick() { core_->BtnCaptureFileClick(); }

void TForm1::BtnHelpClick() {
  core_->Dispatch([this] {
    const std::optional<HelpTopic> found = core_->HelpTopicToShow();
    if (!found) return;
    // Made at the first request and kept for later ones, until FormClose or the destructor drops
    // it.
    if (!helpViewer_) helpViewer_ = std::make_unique<HelpViewer>(window_, controls_->baseFont());
    helpViewer_->showTopic(*found);
  });
}

void TForm1::BtnCloseClick() { ::SendMessageW(window_, WM_CLOSE, 0, 0); }

void TForm1::DpiChanged(int dpi, const RECT& suggested) {
  // The controls change first, so that the help viewer gets the base font of the new DPI.
  controls_->setDpi(dpi);
  if (helpViewer_) helpViewer_->setFont(controls_->baseFont());
  // Where the system suggests, at the size the window has at the new DPI.
  const SIZE outer = WindowSize(dpi);
  ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::FormClose() {
  // When capture does not end, closing is called off and the window, timer and sending go on as
  // before.
  if (!core_->EndCapture()) return;
  ::KillTimer(window_, kTimer1);
  // A tick that is already in the message queue still arrives after KillTimer; the zero makes
  // Timer1Timer ignore it.
  timerInterval_ = 0;
  core_->StopSending();
  helpViewer_.reset();
  ::ShowWindow(window_, SW_HIDE);
  ::PostQuitMessage(0);
}

void TForm1::Timer1Timer() {
  if (timerInterval_ == 0) return;
  const std::optional<int> interval = core_->Timer1Timer();
  // No value means that the interval stays. timerInterval_ is tested again because the window may
  // have been closed during the tick, and SetTimer1 would then bring the timer back.
  if (interval && timerInterval_ != 0 && *interval != timerInterval_) SetTimer1(*interval);
}

void TForm1::Command(int id, int code) {
  const std::string_view name = controls_->nameOf(id);
  if (code == CBN_SELCHANGE) {
    Controls& c = sequencer().controls();
    if (name == "CommPortBox") c.CommPortBoxText = ListText("CommPortBox");
    if (name == "BaudRateBox") c.BaudRateBoxText = ListText("BaudRateBox");
    // This list goes into the model by position and not by text; no selection gives -1.
    if (name == "Up_type") c.UpTypeIndex = static_cast<int>(::SendMessageW(controls_->get("Up_type"), CB_GETCURSEL, 0, 0));
    return;
  }
  if (code != BN_CLICKED) return;
  if (name == "Btn2Upload") core_->RunCommand(&UploadSequencer::Btn2UploadClick);
  if (name == "BtnChooseFile") core_->RunCommand(&UploadSequencer::BtnChooseFileClick);
  if (name == "BtnStartRun") core_->RunCommand(&UploadSequencer::BtnStartRunClick);
  if (name == "BtnRepeatUpload") core_->RunCommand(&UploadSequencer::BtnRepeatUploadClick);
  if (name == "BtnBackToStart") core_->RunCommand(&UploadSequencer::BtnBackToStartClick);
  if (name == "BtnCaptureFile") BtnCaptureFileClick();
  if (name == "BtnHelp") BtnHelpClick();
  if (name == "BtnClose") BtnCloseClick();
}

LRESULT TForm1::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // lParam is the handle of the control that sent the notification. Commands from a menu or an
      // accelerator have none and are dropped.
      if (lParam != 0) Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: return LabelColourMessage(controls_.get(), window_, wParam, lParam);
    case WM_TIMER:
      if (wParam == kTimer1) Timer1Timer();
      return 0;
    case WM_DPICHANGED:
      // Moved to a screen of another DPI, or the user changed its scale.
      if (controls_) DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case kWakeMessage:
      pump_->runWoken();
      // The woken work may have changed the model, so it is shown at once and not only after the
      // next tick.
      ShowControls();
      return 0;
    case WM_CLOSE:
      // Close and the title bar's close: both end capture first, then the program.
      FormClose();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace qrv::ui
