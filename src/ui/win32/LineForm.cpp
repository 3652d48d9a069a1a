#include "LineForm.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <utility>

#include "ErrorBox.h"
#include "platform/WideText.h"
#include "resources.h"
#include "ui/shared/LineLayout.h"

namespace qrv::ui {

namespace {

using line::LineWindowCore;

constexpr UINT_PTR kPollTimer = 1;
// The ports list changed the operator's choice: its rows are shown again once its own
// notification has returned.
constexpr UINT kShowChoicesMessage = WM_APP + 2;
// The work mode changed: the Unit box takes the keyboard once the drop-down list has let it go.
constexpr UINT kFocusUnitMessage = WM_APP + 4;
// Window creation and both OuterSize calls share these two constants; a style added in one place
// alone would make the computed outer size wrong for the window.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
const layout::WindowLayout& Table() { return layout::LineWindow(); }

bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The control a label's accelerator leads to: the next in the table that takes the focus.
const layout::ControlLayout* NamedBy(const layout::WindowLayout& table, std::size_t label) {
  // Depends on the table's order: a label has to stand before the control it names, with no other
  // focusable control between them. A negative tabOrder marks a control that takes no focus.
  for (std::size_t next = label + 1; next < table.controls.size(); ++next) {
    if (table.controls[next].tabOrder >= 0) return &table.controls[next];
  }
  return nullptr;
}

}  // namespace

LineForm::LineForm(LineWindowCore::Hooks hooks) {
  if (!hooks.errorBox) {
    hooks.errorBox = [this](const std::string& text) { ShowErrorBox(window_, text, line::kLineWindowTitle); };
  }
  if (!hooks.question) {
    hooks.question = [this](const std::string& text) {
      // No is the default: Enter, a barcode reader's included, never flashes a modem twice.
      return ::MessageBoxW(window_, Widen(text).c_str(), Widen(line::kLineWindowTitle).c_str(),
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    };
  }
  core_ = std::make_unique<LineWindowCore>(std::move(hooks));

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterFormClass(kWindowClass, FormWindowProc<LineForm>, ::LoadIconW(instance, MAKEINTRESOURCEW(QRV_ICON)));
  window_ = ::CreateWindowExW(kExStyle, kWindowClass, L"", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr,
                              nullptr, instance, this);
  controls_ = std::make_unique<Win32Controls>(window_, Table());
  WriteWindowText(window_, line::kLineWindowTitle);
  tiles_ = std::make_unique<LineTiles>(controls_->get("TileArea"), *controls_);
  fitToWorkArea();

  controls_->setText("EdtFile", core_->file());
  controls_->setText("EdtReportsDir", core_->reportsFolder());
  ::SendMessageW(controls_->get("CmbType"), CB_SETCURSEL, static_cast<WPARAM>(core_->type()), 0);
  ::SendMessageW(controls_->get("CmbBaud"), CB_SETCURSEL, core_->baud() == 19200 ? 0 : 1, 0);
  ::SendMessageW(controls_->get("ChkCapture"), BM_SETCHECK, core_->capture() ? BST_CHECKED : BST_UNCHECKED, 0);
  ::SendMessageW(controls_->get("ChkUnitRequired"), BM_SETCHECK, core_->unitRequired() ? BST_CHECKED : BST_UNCHECKED,
                 0);
  showMode();
  // The core's choices, the one it holds selected.
  const auto fill = [this](const char* name, const std::vector<int>& choices, int current, auto text) {
    HWND box = controls_->get(name);
    for (std::size_t i = 0; i < choices.size(); ++i) {
      ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text(choices[i])).c_str()));
      if (choices[i] == current) ::SendMessageW(box, CB_SETCURSEL, i, 0);
    }
  };
  fill("CmbGiveUp", line::GiveUpChoices(), core_->giveUpMinutes(), line::GiveUpText);
  fill("CmbGap", line::Gaps(), core_->gap(), [](int ms) { return std::to_string(ms); });
  // The message line breaks a word that does not fit (a report's path) rather than cut it.
  HWND message = controls_->get("LblMessage");
  ::SetWindowLongPtrW(message, GWL_STYLE, ::GetWindowLongPtrW(message, GWL_STYLE) | SS_EDITCONTROL);
  ::SendMessageW(controls_->get("CmbPacing"), CB_SETCURSEL, static_cast<WPARAM>(core_->pacing()), 0);
  ::EnableWindow(controls_->get("CmbGap"), core_->canSetGap() ? TRUE : FALSE);
  showChoices();
  showRun();
  // The Unit box takes the keyboard as the window is shown (WM_SETFOCUS), in station mode.
  ::SetTimer(window_, kPollTimer, LineWindowCore::kPollMilliseconds, nullptr);
}

LineForm::~LineForm() {
  tiles_.reset();
  if (window_ != nullptr) {
    ::KillTimer(window_, kPollTimer);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  controls_.reset();
  core_.reset();  // a run still going is stopped and its report written
}

bool LineForm::preTranslate(const MSG& message) {
  if (message.hwnd == nullptr || ::GetAncestor(message.hwnd, GA_ROOT) != window_) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && message.hwnd == controls_->get("EdtRange")) {
    applyRange();
    return true;
  }
  if (message.message == WM_KEYDOWN && message.hwnd == controls_->get("EdtUnit")) {
    // A barcode reader's Enter gives the unit and never starts; Up and Down choose the tile the
    // next unit goes to, Escape none.
    if (message.wParam == VK_RETURN) {
      // A unit refused stays in sight, selected, so that the next scan replaces it rather than
      // being added to it.
      HWND box = controls_->get("EdtUnit");
      if (core_->giveUnit(controls_->text("EdtUnit"))) controls_->setText("EdtUnit", "");
      else ::SendMessageW(box, EM_SETSEL, 0, -1);
      showRun();
      return true;
    }
    if (message.wParam == VK_UP || message.wParam == VK_DOWN) {
      core_->selectTileStep(message.wParam == VK_DOWN ? 1 : -1);
      showRun();
      return true;
    }
    if (message.wParam == VK_ESCAPE && core_->selectedTile() != 0) {
      core_->selectTile(core_->selectedTile());
      showRun();
      return true;
    }
  }
  if (message.message != WM_SYSCHAR) return false;
  // Buttons and check boxes answer their own letters through the dialog manager; a label's
  // letter moves the focus to the control it names.
  const auto typed = std::towupper(static_cast<wint_t>(message.wParam));
  const layout::WindowLayout& table = Table();
  for (std::size_t i = 0; i < table.controls.size(); ++i) {
    const layout::ControlLayout& label = table.controls[i];
    const char letter = layout::Accelerator(label.caption);
    if (label.kind != layout::Kind::Label || letter == 0) continue;
    if (std::towupper(static_cast<unsigned char>(letter)) != typed) continue;
    if (const layout::ControlLayout* named = NamedBy(table, i)) {
      HWND target = controls_->get(named->name);
      if (::IsWindowEnabled(target)) {
        ::SetFocus(target);
        if (named->kind == layout::Kind::EditBox) ::SendMessageW(target, EM_SETSEL, 0, -1);
      }
    }
    return true;
  }
  return false;
}

void LineForm::showChoices() {
  showPorts();
  controls_->setText("EdtRange", core_->rangeText());
}

void LineForm::showPorts() {
  HWND list = controls_->get("LstPorts");
  const std::vector<line::PortChoice>& ports = core_->ports();
  // The list sends LVN_ITEMCHANGED while these messages are still being processed. The flag makes
  // notify() ignore them; otherwise filling the list would be taken for the operator's clicks.
  fillingPorts_ = true;
  // Row by row, so that the rows that stay keep their selection and the list its scroll.
  for (const line::RowEdit& edit : line::RowEdits(shownPorts_, ports)) {
    if (edit.kind == line::RowEdit::Remove) {
      ::SendMessageW(list, LVM_DELETEITEM, edit.row, 0);
      continue;
    }
    const line::PortChoice& choice = ports[edit.choice];
    // A named, writable string, because pszText is a non-const pointer and must stay valid until
    // SendMessageW returns.
    std::wstring text = Widen(choice.label());
    LVITEMW row{};
    row.iItem = static_cast<int>(edit.row);
    row.pszText = text.data();
    if (edit.kind == line::RowEdit::Insert) {
      row.mask = LVIF_TEXT | LVIF_PARAM;
      // The port travels with the row, and notify() gets it back as change.lParam. The other
      // branch changes the text alone, so such a row keeps the port it was inserted with.
      row.lParam = choice.port;
      ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    } else {
      ::SendMessageW(list, LVM_SETITEMTEXTW, edit.row, reinterpret_cast<LPARAM>(&row));
    }
  }
  // The next call computes its edits against this copy, so it must match the list's rows exactly.
  shownPorts_ = ports;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // The macro shifts the image number left by 12 bits: a chosen port gives 0x2000, an unchosen
    // one 0x1000. Rows that already have the right image are skipped.
    const UINT state = INDEXTOSTATEIMAGEMASK(ports[i].chosen ? 2 : 1);
    if (static_cast<UINT>(::SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_STATEIMAGEMASK)) == state) continue;
    LVITEMW row{};
    row.stateMask = LVIS_STATEIMAGEMASK;
    row.state = state;
    ::SendMessageW(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&row));
  }
  fillingPorts_ = false;
  ::SendMessageW(controls_->get("ChkAll"), BM_SETCHECK, core_->allChosen() ? BST_CHECKED : BST_UNCHECKED, 0);
}

void LineForm::showRun() {
  tiles_->show(core_->tiles());

  controls_->setText("LblSummary", core_->summary());
  controls_->setText("LblMessage", core_->message());
  // A control that goes grey while it has the focus hands it to the one that takes over.
  HWND focus = ::GetFocus();
  const std::pair<const char*, bool> controls[] = {{"BtnStart", core_->canStart()},
                                                   {"BtnStop", core_->canStop()},
                                                   {"BtnRepeat", core_->canRepeat()},
                                                   {"BtnStopPort", core_->canStopPort()},
                                                   {"CmbMode", core_->canSetMode()},
                                                   {"ChkArmOnReturn", core_->canSetArmOnReturn()}};
  bool lostFocus = false;
  for (const auto& [name, enabled] : controls) {
    HWND control = controls_->get(name);
    if ((::IsWindowEnabled(control) != FALSE) == enabled) continue;
    lostFocus = lostFocus || (!enabled && control == focus);
    ::EnableWindow(control, enabled ? TRUE : FALSE);
  }
  if (!lostFocus) return;
  if (core_->unitBoxKeepsFocus()) focusUnitBox();
  else ::SetFocus(controls_->get(core_->canStop() ? "BtnStop" : "BtnStart"));
}

void LineForm::showMode() {
  ::SendMessageW(controls_->get("CmbMode"), CB_SETCURSEL, static_cast<WPARAM>(core_->mode()), 0);
  ::SendMessageW(controls_->get("ChkArmOnReturn"), BM_SETCHECK, core_->armOnReturn() ? BST_CHECKED : BST_UNCHECKED, 0);
}

void LineForm::focusUnitBox() {
  if (core_->unitBoxKeepsFocus()) ::SetFocus(controls_->get("EdtUnit"));
}

void LineForm::takeFocus() {
  if (core_->unitBoxKeepsFocus()) {
    focusUnitBox();
  } else if (focusKept_ != nullptr && ::IsChild(window_, focusKept_) && ::IsWindowEnabled(focusKept_)) {
    ::SetFocus(focusKept_);
  }
}

void LineForm::fitToWorkArea() {
  const int dpi = controls_->dpi();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) work = monitor.rcWork;
  const SIZE frame = OuterSize(kStyle, kExStyle, 0, 0, dpi);
  const line::Size client =
      line::StartClientSize({work.right - work.left, work.bottom - work.top}, {frame.cx, frame.cy}, dpi);
  const SIZE outer = OuterSize(kStyle, kExStyle, client.width, client.height, dpi);
  ::SetWindowPos(window_, nullptr, work.left, work.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  layOut();
}

void LineForm::layOut() {
  RECT client;
  ::GetClientRect(window_, &client);
  const int dpi = controls_->dpi();
  for (const layout::ControlLayout& control : Table().controls) {
    if (!line::Stretches(control.name)) continue;
    const layout::Rect r = line::StretchedPlace(control.name, {client.right, client.bottom}, dpi);
    ::SetWindowPos(controls_->get(control.name), nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (tiles_) tiles_->layOut();
  ::InvalidateRect(controls_->get("TileArea"), nullptr, TRUE);
  ::InvalidateRect(controls_->get("LblSummary"), nullptr, TRUE);
}

void LineForm::browse() {
  std::string patterns;
  for (const std::string& pattern : line::FilePatterns()) patterns += (patterns.empty() ? "" : ";") + pattern;
  // Pairs of a name and its patterns, each ended by a null; the last by two.
  std::wstring filter = Widen(line::FileTypesName() + " (" + patterns + ")");
  filter += L'\0';
  filter += Widen(patterns);
  filter += L'\0';
  std::wstring chosen(32768, L'\0');
  const std::wstring folder = Widen(core_->fileFolder());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.lpstrInitialDir = folder.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!::GetOpenFileNameW(&dialog)) return;
  chosen.resize(chosen.find(L'\0'));
  core_->setFile(Narrow(chosen));
  controls_->setText("EdtFile", core_->file());
}

bool LineForm::applyRange() {
  const bool taken = core_->setRange(controls_->text("EdtRange"));
  // A range that was taken is written back in the core's own wording. One that was refused stays
  // in the box for the operator to correct, and the core's message is shown either way.
  if (taken) showChoices();
  setMessage(core_->message());
  return taken;
}

void LineForm::applyFile() {
  const std::string text = controls_->text("EdtFile");
  // The box loses the focus often without a change; the core then hears nothing.
  if (text != core_->file()) core_->setFile(text);
}

void LineForm::applyReportsFolder() {
  const std::string text = controls_->text("EdtReportsDir");
  if (text == core_->reportsFolder()) return;
  core_->setReportsFolder(text);
  // An emptied box shows the default again.
  controls_->setText("EdtReportsDir", core_->reportsFolder());
}

// The system's folder picker (IFileOpenDialog picking folders, as Explorer's own), opening at
// the reports folder when it is there.
void LineForm::browseReportsFolder() {
  applyReportsFolder();
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    setMessage("The folder picker cannot be opened: type the folder into the box.");
    return;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(L"Reports folder");
  IShellItem* start = nullptr;
  if (SUCCEEDED(::SHCreateItemFromParsingName(Widen(core_->reportsFolder()).c_str(), nullptr, IID_PPV_ARGS(&start)))) {
    dialog->SetFolder(start);
    start->Release();
  }
  std::wstring chosen;
  IShellItem* item = nullptr;
  if (SUCCEEDED(dialog->Show(window_)) && SUCCEEDED(dialog->GetResult(&item))) {
    PWSTR path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      chosen = path;
      ::CoTaskMemFree(path);
    }
    item->Release();
  }
  dialog->Release();
  if (chosen.empty()) return;
  core_->setReportsFolder(Narrow(chosen));
  controls_->setText("EdtReportsDir", core_->reportsFolder());
}

void LineForm::start() {
  // What the operator typed and has not yet left counts.
  applyFile();
  applyReportsFolder();
  if (!applyRange()) return;
  core_->start();
  showRun();
}

void LineForm::openReportsFolder() {
  applyReportsFolder();
  core_->openReportsFolder([this](const std::string& folder) {
    // ShellExecuteW's values above 32 mean it was opened.
    return reinterpret_cast<INT_PTR>(
               ::ShellExecuteW(window_, L"open", Widen(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
  });
  setMessage(core_->message());
}

void LineForm::setMessage(const std::string& text) { controls_->setText("LblMessage", text); }

bool LineForm::mayClose() {
  if (asking_) return false;  // a second Alt+F4 while the question waits
  core_->poll();              // a port that ended since the last tick is not asked about
  // A station whose ports all wait or are held loses nothing: only uploads are asked about.
  if (core_->portsRunning() > 0) {
    asking_ = true;
    const int answer = ::MessageBoxW(window_, Widen(line::StillUploadingQuestion(core_->portsRunning())).c_str(),
                                     Widen(line::kLineWindowTitle).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    asking_ = false;
    // The ports may have ended while the question waited (their reports written); then it closes.
    if (answer != IDYES && core_->portsRunning() > 0) return false;
  }
  core_->finish();
  showRun();
  return true;
}

void LineForm::command(int id, int code) {
  const std::string_view name = controls_->nameOf(id);
  if (code == CBN_SELCHANGE) {
    const auto index = ::SendMessageW(controls_->get(name), CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    if (name == "CmbType") core_->setType(static_cast<int>(index));
    if (name == "CmbBaud") core_->setBaud(std::stoi(layout::Find(Table(), name).items[static_cast<std::size_t>(index)]));
    if (name == "CmbGiveUp") core_->setGiveUpMinutes(line::GiveUpChoices().at(static_cast<std::size_t>(index)));
    if (name == "CmbGap") core_->setGap(line::Gaps().at(static_cast<std::size_t>(index)));
    if (name == "CmbPacing") {
      core_->setPacing(static_cast<int>(index));
      // The gap is for one pacing only.
      ::EnableWindow(controls_->get("CmbGap"), core_->canSetGap() ? TRUE : FALSE);
    }
    if (name == "CmbMode") {
      core_->setMode(static_cast<int>(index));
      // Arm on device return is for station mode only, and the summary counts the station's day.
      showMode();
      showRun();
      ::PostMessageW(window_, kFocusUnitMessage, 0, 0);
    }
    return;
  }
  if (code == EN_KILLFOCUS) {
    if (name == "EdtRange") applyRange();
    if (name == "EdtFile") applyFile();
    if (name == "EdtReportsDir") applyReportsFolder();
    return;
  }
  if (code != BN_CLICKED) return;
  if (name == "BtnFile") browse();
  if (name == "BtnReportsDir") browseReportsFolder();
  if (name == "ChkCapture") core_->setCapture(Checked(controls_->get(name)));
  if (name == "ChkUnitRequired") core_->setUnitRequired(Checked(controls_->get(name)));
  if (name == "ChkArmOnReturn") {
    core_->setArmOnReturn(Checked(controls_->get(name)));
    showRun();  // a waiting port's tile says what it waits for
  }
  if (name == "ChkAll") {
    core_->chooseAll(Checked(controls_->get(name)));
    showChoices();
  }
  if (name == "BtnStart") start();
  if (name == "BtnStop") {
    core_->stop();
    showRun();
  }
  if (name == "BtnRepeat") {
    core_->repeatFailed();
    showRun();
  }
  if (name == "BtnStopPort") {
    core_->stopSelectedPort();
    showRun();
  }
  if (name == "BtnReports") openReportsFolder();
  // A click on these in station mode gives the keyboard back to the Unit box, for the next scan.
  for (const char* keeps : {"BtnStart", "BtnStop", "BtnRepeat", "BtnStopPort", "BtnReports", "ChkArmOnReturn"}) {
    if (name == keeps) focusUnitBox();
  }
}

void LineForm::notify(const NMHDR& header) {
  // The list's own filling, other controls and other notifications end here. The cast below is
  // valid for LVN_ITEMCHANGED, whose structure begins with the header.
  if (fillingPorts_ || header.hwndFrom != controls_->get("LstPorts") || header.code != LVN_ITEMCHANGED) return;
  const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
  const UINT was = change.uOldState & LVIS_STATEIMAGEMASK;
  const UINT now = change.uNewState & LVIS_STATEIMAGEMASK;
  // A row's check box: state image 1 unchecked, 2 checked (0 before the row has one).
  if (!(change.uChanged & LVIF_STATE) || was == now || was == 0) return;
  core_->choose(static_cast<int>(change.lParam), now == INDEXTOSTATEIMAGEMASK(2));
  ::PostMessageW(window_, kShowChoicesMessage, 0, 0);
}

void LineForm::dpiChanged(int dpi, const RECT& suggested) {
  controls_->setDpi(dpi);
  // Where and as large as the system suggests: the size the operator gave it, at the new DPI.
  ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  layOut();
}

LRESULT LineForm::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0 && controls_) command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      if (controls_) notify(*reinterpret_cast<const NMHDR*>(lParam));
      return 0;
    case WM_CTLCOLORSTATIC: return LabelColourMessage(controls_.get(), window_, wParam, lParam);
    case DM_GETDEFID:
      // Enter presses Start, as the table's default button.
      return MAKELRESULT(controls_ ? controls_->id("BtnStart") : 0, DC_HASDEFID);
    case WM_TIMER:
      // The range box is left alone: the operator may be typing in it, and a port coming or
      // going changes no choice.
      if (wParam == kPollTimer && controls_ && core_->poll()) {
        showPorts();
        showRun();
      }
      return 0;
    case kLineTileClickedMessage:
      if (controls_) {
        core_->selectTile(static_cast<int>(wParam));
        showRun();
        focusUnitBox();
      }
      return 0;
    case kFocusUnitMessage:
      if (controls_) focusUnitBox();
      return 0;
    case WM_ACTIVATE:
      // The control that has the keyboard is given it back when the window is active again.
      if (controls_ && LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        focusKept_ = focus != nullptr && ::IsChild(window_, focus) ? focus : focusKept_;
      }
      return ::DefWindowProcW(window_, message, wParam, lParam);
    case WM_SETFOCUS:
      if (controls_) takeFocus();
      return 0;
    case kShowChoicesMessage:
      if (controls_) showChoices();
      return 0;
    case WM_DPICHANGED:
      if (controls_) dpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_SIZE:
      if (controls_ && wParam != SIZE_MINIMIZED) layOut();
      return 0;
    case WM_GETMINMAXINFO: {
      // Smaller than this, the left column would be cut.
      const int dpi = controls_ ? controls_->dpi() : WindowDpi(window_);
      const line::Size least = line::MinimumClientSize(dpi);
      const SIZE outer = OuterSize(kStyle, kExStyle, least.width, least.height, dpi);
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {outer.cx, outer.cy};
      return 0;
    }
    case WM_CLOSE:
      if (!controls_ || !mayClose()) return 0;
      ::KillTimer(window_, kPollTimer);
      ::ShowWindow(window_, SW_HIDE);
      ::PostQuitMessage(0);
      return 0;
    case WM_QUERYENDSESSION:
      // The session may end; the ports are stopped when it does (WM_ENDSESSION), not while it
      // could still be cancelled.
      return TRUE;
    case WM_ENDSESSION:
      // The process may be ended as soon as this returns: the report is written before.
      if (wParam != FALSE && controls_) {
        ::KillTimer(window_, kPollTimer);
        core_->finish();
        showRun();
        ::PostQuitMessage(0);
      }
      return 0;
    case WM_DESTROY:
      // Destroyed by another hand than ours (~LineForm unhooks the window first): the program
      // ends as on Close after Stop.
      ::KillTimer(window_, kPollTimer);
      core_->finish();
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      HWND gone = std::exchange(window_, nullptr);
      return ::DefWindowProcW(gone, message, wParam, lParam);
    }
    default: break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace qrv::ui
