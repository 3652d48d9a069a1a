#include "TForm2.h"

#include <utility>

#include "ErrorBox.h"
#include "Win32Controls.h"
#include "Win32EventPump.h"
#include "platform/WideText.h"
#include "ui/shared/Layout.h"

namespace qrv::ui {

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // a fixed dialog border
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
const layout::WindowLayout& Table() { return layout::FileChooserWindow(); }

// An item of a list box or drop-down list, by the message that adds it.
void AddItem(HWND list, UINT message, const std::string& text) {
  ::SendMessageW(list, message, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

}  // namespace

TForm2::TForm2(HWND owner, SettingsReport report) : owner_(owner), report_(std::move(report)) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterFormClass(kWindowClass, FormWindowProc<TForm2>);
  window_ = ::CreateWindowExW(kExStyle, kWindowClass, L"", kStyle, 0, 0, 0, 0, owner, nullptr, instance, this);
  controls_ = std::make_unique<Win32Controls>(window_, Table());
  const int dpi = controls_->dpi();
  const layout::Rect place = layout::Scaled(Table().place, dpi);
  const SIZE outer = OuterSize(kStyle, kExStyle, place.width, place.height, dpi);
  ::SetWindowPos(window_, nullptr, place.left, place.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // The directory shown, shortened in the middle to fit.
  HWND curDir = controls_->get("CurDirLbl");
  ::SetWindowLongW(curDir, GWL_STYLE, ::GetWindowLongW(curDir, GWL_STYLE) | SS_PATHELLIPSIS);
  core_ = std::make_unique<ChooserCore>(static_cast<ChooserView&>(*this));
  CreateDrives();
  core_->FormCreate();
}

TForm2::~TForm2() {
  controls_.reset();
  // The user data is cleared before DestroyWindow, whose messages would otherwise still lead to an
  // object without controls.
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
}

void TForm2::CreateDrives() {
  HWND list = controls_->get("DriveComboBox1");
  for (const ChooserDrive& drive : core_->Drives()) AddItem(list, CB_ADDSTRING, drive.label);
}

void TForm2::DpiChanged(int dpi, const RECT& suggested) {
  controls_->setDpi(dpi);
  const layout::Rect& place = Table().place;
  const SIZE outer = OuterSize(kStyle, kExStyle, layout::Scaled(place.width, dpi), layout::Scaled(place.height, dpi), dpi);
  ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm2::SetFilter(const std::string& filter) { core_->SetFilter(filter); }

void TForm2::OpenDirectory(const std::string& dir) { core_->OpenDirectory(dir); }

void TForm2::ShowDrive(std::size_t drive) { ::SendMessageW(controls_->get("DriveComboBox1"), CB_SETCURSEL, drive, 0); }

void TForm2::ShowDirectories(const std::vector<DirectoryRow>& rows, std::size_t current, const std::string& shown) {
  HWND list = controls_->get("DirectoryListBox1");
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const DirectoryRow& row : rows) {
    AddItem(list, LB_ADDSTRING, std::string(static_cast<std::size_t>(row.level) * 2, ' ') + row.text);
  }
  ::SendMessageW(list, LB_SETCURSEL, current, 0);
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
  controls_->setText("CurDirLbl", shown);
}

void TForm2::ShowFiles(const std::vector<std::string>& names, std::optional<std::size_t> selected) {
  HWND list = controls_->get("FileListBox1");
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& name : names) AddItem(list, LB_ADDSTRING, name);
  if (selected) ::SendMessageW(list, LB_SETCURSEL, *selected, 0);
}

void TForm2::ShowTypes(const std::vector<FileType>& types, std::optional<std::size_t> selected) {
  HWND list = controls_->get("FilterComboBox1");
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const FileType& type : types) AddItem(list, CB_ADDSTRING, type.description);
  if (selected) ::SendMessageW(list, CB_SETCURSEL, *selected, 0);
}

void TForm2::ShowOk(bool shown) { controls_->setVisible("BtnOK", shown); }

void TForm2::ShowFileName(const std::string& name) { controls_->setText("FileNameBox", name); }

std::string TForm2::FileNameText() const { return controls_->text("FileNameBox"); }

void TForm2::FileSelected() {
  const auto selected = ::SendMessageW(controls_->get("FileListBox1"), LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) {
    core_->FileSelected(std::nullopt);
    return;
  }
  core_->FileSelected(static_cast<std::size_t>(selected));
  ::SendMessageW(controls_->get("FileNameBox"), EM_SETSEL, 0, -1);
}

void TForm2::FileNameBoxChange() { core_->FileNameChanged(FileNameText()); }

void TForm2::BtnOKClick() { End(core_->Accept(FileNameText()) ? Result::Ok : Result::Cancel); }

void TForm2::FileListBox1DblClick() { BtnOKClick(); }

void TForm2::BtnCancelClick() { End(Result::Cancel); }

// Only notes the result: the loop in Execute sees it after the message has been handled, and hides
// the window.
void TForm2::End(Result result) { result_ = result; }

bool TForm2::Execute(std::string& chosenFileName) {
  core_->Refresh();
  result_ = Result::None;
  ::EnableWindow(owner_, FALSE);
  ::ShowWindow(window_, SW_SHOW);
  ::SetFocus(controls_->get("FileListBox1"));
  MSG message;
  while (result_ == Result::None) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      ::PostQuitMessage(got == 0 ? static_cast<int>(message.wParam) : 1);  // the outer loop ends too
      result_ = Result::Cancel;
      break;
    }
    DispatchOne(message);
  }
  ::EnableWindow(owner_, TRUE);
  ::ShowWindow(window_, SW_HIDE);
  if (owner_ != nullptr) ::SetActiveWindow(owner_);
  if (result_ != Result::Ok) return false;
  chosenFileName = core_->SelectedFile();
  return true;
}

void TForm2::Report(const std::string& text) {
  if (report_) {
    report_(text);
  } else {
    // The window is still hidden while the constructor runs, so a report from there is shown over
    // the owner if there is one.
    ShowErrorBox(::IsWindowVisible(window_) || owner_ == nullptr ? window_ : owner_, text);
  }
}

void TForm2::Command(int id, int code) {
  if (id == IDOK) {
    // Enter: on a directory it opens it; elsewhere it is OK, when OK is shown.
    if (::GetFocus() == controls_->get("DirectoryListBox1")) {
      Command(controls_->id("DirectoryListBox1"), LBN_DBLCLK);
    } else if (::IsWindowVisible(controls_->get("BtnOK"))) {
      BtnOKClick();
    }
    return;
  }
  if (id == IDCANCEL) {
    BtnCancelClick();
    return;
  }
  const std::string_view name = controls_->nameOf(id);
  if (name == "FileNameBox" && code == EN_CHANGE) FileNameBoxChange();
  if (name == "FileListBox1" && code == LBN_SELCHANGE) FileSelected();
  if (name == "FileListBox1" && code == LBN_DBLCLK) FileListBox1DblClick();
  if (name == "DirectoryListBox1" && code == LBN_DBLCLK) {
    const auto row = ::SendMessageW(controls_->get(name), LB_GETCURSEL, 0, 0);
    if (row != LB_ERR) core_->OpenDirectoryRow(static_cast<std::size_t>(row));
  }
  if (name == "DriveComboBox1" && code == CBN_SELCHANGE) {
    const auto index = ::SendMessageW(controls_->get(name), CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) core_->DriveChosen(static_cast<std::size_t>(index));
  }
  if (name == "FilterComboBox1" && code == CBN_SELCHANGE) {
    const auto index = ::SendMessageW(controls_->get(name), CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) core_->TypeChosen(static_cast<std::size_t>(index));
  }
  if (name == "BtnOK" && code == BN_CLICKED) BtnOKClick();
  if (name == "BtnCancel" && code == BN_CLICKED) BtnCancelClick();
}

LRESULT TForm2::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The core's own first writes come before it is there to hear them.
      if (controls_ && core_) Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: return LabelColourMessage(controls_.get(), window_, wParam, lParam);
    case WM_DPICHANGED:
      if (controls_) DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      BtnCancelClick();  // the title bar's close ends the showing as Cancel
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace qrv::ui
