#include "TForm1.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "ErrorBox.h"
#include "HelpViewer.h"
#include "Win32Controls.h"
#include "Win32EventPump.h"
#include "platform/Paths.h"
#include "resources.h"
#include "ui/shared/HelpFile.h"
#include "ui/shared/Layout.h"

namespace qrv::ui {

namespace {
constexpr UINT_PTR kTimer1 = 1;
const layout::WindowLayout& Table() { return layout::MainWindow(); }
}  // namespace

// Stands in for the file chooser until it exists; "Choose File" is offered only after
// start-up, by which time the program entry has created it.
class TForm1::ChooserSlot final : public FileChooser {
public:
  void set(FileChooser* chooser) {
    chooser_ = chooser;
    if (chooser_ && haveFilter_) chooser_->SetFilter(filter_);
  }
  void SetFilter(const std::string& filter) override {
    filter_ = filter;
    haveFilter_ = true;
    if (chooser_) chooser_->SetFilter(filter);
  }
  bool Execute(std::string& chosenFileName) override { return chooser_ && chooser_->Execute(chosenFileName); }

private:
  FileChooser* chooser_ = nullptr;
  std::string filter_;
  bool haveFilter_ = false;
};

TForm1::TForm1(TForm1Options options) : options_(std::move(options)), chooser_(std::make_unique<ChooserSlot>()) {
  if (!options_.errorBox) {
    options_.errorBox = [this](const std::string& text) { ShowErrorBox(window_, text); };
  }
  pump_ = std::make_unique<Win32EventPump>([this](const std::string& text) { ErrorBox(text); });
  serial_ = std::make_unique<TSerial>(*pump_, [this](const std::string& text) { ErrorBox(text); });
  serial_->setDataBits(d8bit);
  serial_->setCheckParity(false);
  seq_ = std::make_unique<UploadSequencer>(UploadSequencer::Hooks{
      *pump_, *serial_, [this](const std::string& text) { ErrorBox(text); },
      options_.capture ? *options_.capture : noCapture_, options_.settings ? *options_.settings : noSettings_,
      *chooser_});
  serial_->OnRxData = [this] { seq_->ReadMessage(); };

  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  if (!::GetClassInfoA(instance, kWindowClass, &wc)) {
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconA(instance, MAKEINTRESOURCEA(QRV_ICON));
    wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kWindowClass;
    ::RegisterClassA(&wc);
  }
  // An ordinary resizable window whose controls keep their places.
  window_ = ::CreateWindowExA(WS_EX_CONTROLPARENT, kWindowClass, "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                              CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, instance, this);
  pump_->setWindow(window_);
  controls_ = std::make_unique<Win32Controls>(window_, Table());
  FormActivate();
}

TForm1::~TForm1() {
  if (window_ != nullptr) ::KillTimer(window_, kTimer1);
  serial_->OnRxData = nullptr;
  seq_.reset();
  serial_.reset();  // closes the port
  helpViewer_.reset();
  controls_.reset();
  if (window_ != nullptr) {
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  pump_.reset();
}

void TForm1::setFileChooser(FileChooser* chooser) { chooser_->set(chooser); }

void TForm1::FormActivate() {
  // The table's size is the client area: the controls need all of it below a title bar of
  // any height.
  const layout::Rect& place = Table().place;
  const SIZE outer = OuterSize(WS_OVERLAPPEDWINDOW, WS_EX_CONTROLPARENT, place.width, place.height);
  ::SetWindowPos(window_, nullptr, place.left, place.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  programDir_ = ::qrv::ProgramDir();
  ::SendMessageA(controls_->get("Up_type"), CB_SETCURSEL, 0, 0);
  Controls& c = seq_->controls();
  c.UpTypeIndex = 0;
  for (LabelState* l : {&c.Label2, &c.Label4, &c.Label8, &c.Label15}) l->text.clear();
  // The other labels' start-up colours and sizes come with the layout.
  for (LabelState* l : {&c.Label2, &c.Label12}) l->colour = Colour::Blue;
  c.HelpContext = 1;
  c.MainBox = false;
  c.RunBox = false;
  Dispatch([this] {
    SelectCommPort("1");
    SelectBaudRate("38400");
    if (options_.readCommsSettings) options_.readCommsSettings(*this);
  });
  ShowControls();
  SetTimer1(c.TickIntervalMs);  // last, so that no tick sees a half-prepared window
}

void TForm1::SetTimer1(int intervalMs) {
  timerInterval_ = intervalMs;
  ::SetTimer(window_, kTimer1, static_cast<UINT>(intervalMs), nullptr);
}

std::string TForm1::ListText(const char* name) const {
  HWND list = controls_->get(name);
  const auto index = ::SendMessageA(list, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return {};
  std::string text(static_cast<std::size_t>(::SendMessageA(list, CB_GETLBTEXTLEN, index, 0)) + 1, '\0');
  text.resize(static_cast<std::size_t>(::SendMessageA(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

void TForm1::SelectCommPort(const std::string& text) {
  HWND list = controls_->get("CommPortBox");
  const auto index = ::SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessageA(list, CB_SETCURSEL, index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index), 0);
  seq_->controls().CommPortBoxText = ListText("CommPortBox");
}

void TForm1::SelectBaudRate(const std::string& text) {
  HWND list = controls_->get("BaudRateBox");
  const auto index = ::SendMessageA(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessageA(list, CB_SETCURSEL, index == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(index), 0);
  seq_->controls().BaudRateBoxText = ListText("BaudRateBox");
}

// The one place where the model reaches the controls.
void TForm1::ShowControls() {
  const Controls& c = seq_->controls();
  if (shownOnce_ && c == shown_) return;
  const bool all = !shownOnce_;
  for (const layout::ModelLabel& shown : layout::kModelLabels) {
    const LabelState& now = c.*shown.state;
    if (!all && now == shown_.*shown.state) continue;
    controls_->setLook(shown.name, layout::RgbOf(now.colour), now.pointSize);
    controls_->setText(shown.name, now.text);
    controls_->setVisible(shown.name, now.visible);
  }
  for (const layout::ModelText& shown : layout::kModelTexts) controls_->setText(shown.name, c.*shown.text);
  HWND gauge = controls_->get("Gauge");
  const int max = c.GaugeMax > 0 ? c.GaugeMax : 1;  // nothing to do reads 0%
  const int position = c.GaugeMax > 0 ? std::clamp(c.GaugePosition, 0, c.GaugeMax) : 0;
  if (all || c.GaugeMax != shown_.GaugeMax || c.GaugePosition != shown_.GaugePosition) {
    ::SendMessageA(gauge, PBM_SETRANGE32, 0, max);
    ::SendMessageA(gauge, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    ::InvalidateRect(gauge, nullptr, FALSE);
  }
  for (const layout::ModelVisibility& shown : layout::kModelVisibility) controls_->setVisible(shown.name, c.*shown.visible);
  shown_ = c;
  shownOnce_ = true;
}

void TForm1::ErrorBox(const std::string& text) {
  // The box is modal and runs a message loop; Timer1Timer looks at this count.
  struct OpenBox {
    int& count;
    explicit OpenBox(int& c) : count(++c) {}
    ~OpenBox() { --count; }
  } open(openErrorBoxes_);
  options_.errorBox(text);
}

bool TForm1::Dispatch(const std::function<void()>& handler) {
  bool done = false;
  try {
    handler();
    done = true;
  } catch (const std::exception& e) {
    ErrorBox(e.what());
  } catch (...) {
    ErrorBox("Unexpected error");
  }
  ShowControls();
  return done;
}

void TForm1::RunCommand(void (UploadSequencer::*command)()) {
  Dispatch([&] { (seq_.get()->*command)(); });
}

void TForm1::BtnCaptureFileClick() {
  Dispatch([this] { (options_.capture ? *options_.capture : noCapture_).ToggleCapture(); });
}

std::string TForm1::HelpFilePath() const {
  if (options_.helpFile.find_first_of("\\/") != std::string::npos) return options_.helpFile;
  return programDir_ + options_.helpFile;
}

void TForm1::BtnHelpClick() {
  Dispatch([this] {
    const std::string path = HelpFilePath();
    const int topic = seq_->controls().HelpContext;
    if (!FileExists(path)) {
      ErrorBox("Cannot show help: the help file " + path + " was not found. It belongs in the program's directory.");
      return;
    }
    const std::optional<HelpTopic> found = ReadHelpTopic(path, topic);
    if (!found) {
      ErrorBox("Cannot show help: topic " + std::to_string(topic) + " is not in the help file " + path + ".");
      return;
    }
    if (!helpViewer_) helpViewer_ = std::make_unique<HelpViewer>(window_, controls_->baseFont());
    helpViewer_->showTopic(*found);
  });
}

void TForm1::BtnCloseClick() { ::SendMessageA(window_, WM_CLOSE, 0, 0); }

void TForm1::FormClose() {
  CaptureSink& capture = options_.capture ? *options_.capture : noCapture_;
  // Every capture line logged so far goes to disk before the program ends; if that fails,
  // the window stays, as after any failed handler.
  if (!Dispatch([&] {
        if (capture.CaptureOn()) capture.StopCapture();
      })) {
    return;
  }
  // Nothing more goes to the modem: no further tick, and when Close was clicked among the
  // pending events of a tick, that tick's step finds the sequencer idle.
  ::KillTimer(window_, kTimer1);
  timerInterval_ = 0;
  seq_->setSequencerState(0);
  serial_->ClosePort();
  helpViewer_.reset();
  ::ShowWindow(window_, SW_HIDE);
  ::PostQuitMessage(0);
}

void TForm1::Timer1Timer() {
  // A tick that falls due while an error box is open starts no step, also when the box came
  // from the port between two ticks (a hang-up) rather than from inside a step.
  if (openErrorBoxes_ > 0 || timerInterval_ == 0) return;
  Dispatch([this] { seq_->tick(); });  // the tick shows its own errors; nothing else may escape
  const int interval = seq_->controls().TickIntervalMs;
  if (timerInterval_ != 0 && interval != timerInterval_) SetTimer1(interval);
}

void TForm1::Command(int id, int code) {
  const std::string_view name = controls_->nameOf(id);
  if (code == CBN_SELCHANGE) {
    Controls& c = seq_->controls();
    if (name == "CommPortBox") c.CommPortBoxText = ListText("CommPortBox");
    if (name == "BaudRateBox") c.BaudRateBoxText = ListText("BaudRateBox");
    if (name == "Up_type") c.UpTypeIndex = static_cast<int>(::SendMessageA(controls_->get("Up_type"), CB_GETCURSEL, 0, 0));
    return;
  }
  if (code != BN_CLICKED) return;
  if (name == "Btn2Upload") RunCommand(&UploadSequencer::Btn2UploadClick);
  if (name == "BtnChooseFile") RunCommand(&UploadSequencer::BtnChooseFileClick);
  if (name == "BtnStartRun") RunCommand(&UploadSequencer::BtnStartRunClick);
  if (name == "BtnRepeatUpload") RunCommand(&UploadSequencer::BtnRepeatUploadClick);
  if (name == "BtnBackToStart") RunCommand(&UploadSequencer::BtnBackToStartClick);
  if (name == "BtnCaptureFile") BtnCaptureFileClick();
  if (name == "BtnHelp") BtnHelpClick();
  if (name == "BtnClose") BtnCloseClick();
}

LRESULT TForm1::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0) Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
      if (HBRUSH brush = controls_ ? controls_->colourOf(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam))
                                   : nullptr) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_TIMER:
      if (wParam == kTimer1) Timer1Timer();
      return 0;
    case kWakeMessage:
      pump_->runWoken();
      ShowControls();
      return 0;
    case WM_CLOSE:
      // Close and the title bar's close: both end capture first, then the program.
      FormClose();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcA(window_, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcA(window, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

}  // namespace qrv::ui
