/*
 * Shows the file chooser as a modal dialog and hands back the name that was picked. Enter is the
 * centre of it: it changes the process's current directory and then refills the lists from there,
 * so that directory_, the lists and the current directory move together. The vectors drives_,
 * types_, directoryRows_ and fileRows_ run parallel to the items of their list controls, so a
 * selected index is used directly as a vector index. Execute refreshes the lists and runs its own
 * message loop until a handler calls End.
 */
#include "TForm2.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "ErrorBox.h"
#include "Win32Controls.h"
#include "Win32EventPump.h"
#include "platform/WideText.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "ui/shared/ChooserDirsWin32.h"
#include "ui/shared/Layout.h"

namespace qrv::ui {

namespace {

constexpr char kAllFiles[] = "All files (*.*)|*.*";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // a fixed dialog border
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
const layout::WindowLayout& Table() { return layout::FileChooserWindow(); }

// The components of a full path below its drive's root: "C:\FW\V2" gives "FW", "V2".
std::vector<std::string> PartsOf(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  // Index 3 skips the drive, its colon and the backslash. The loop runs one past the end so that
  // the last part is stored too; empty parts from doubled or closing separators are dropped, and
  // "C:\" alone gives no parts.
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  return parts;
}

// An item of a list box or drop-down list, by the message that adds it.
void AddItem(HWND list, UINT message, const std::string& text) {
  ::SendMessageW(list, message, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

}  // namespace

TForm2::TForm2(HWND owner, SettingsReport report)
    : owner_(owner), report_(std::move(report)), dataFile_([this](const std::string& text) { Report(text); }) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterFormClass(kWindowClass, FormWindowProc<TForm2>);
  window_ = ::CreateWindowExW(kExStyle, kWindowClass, L"", kStyle, 0, 0, 0, 0, owner, nullptr, instance, this);
  controls_ = std::make_unique<Win32Controls>(window_, Table());
  const int dpi = controls_->dpi();
  const layout::Rect place = layout::Scaled(Table().place, dpi);
  // The table's size is the client area here, to which the frame is added; the main window's table
  // gives its outer size instead.
  const SIZE outer = OuterSize(kStyle, kExStyle, place.width, place.height, dpi);
  ::SetWindowPos(window_, nullptr, place.left, place.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // The directory shown, shortened in the middle to fit.
  HWND curDir = controls_->get("CurDirLbl");
  ::SetWindowLongW(curDir, GWL_STYLE, ::GetWindowLongW(curDir, GWL_STYLE) | SS_PATHELLIPSIS);
  // Drives and file types are filled in before FormCreate, because entering a directory selects
  // its drive by index and the mask is taken from the selected type.
  CreateDrives();
  SetFilter(kAllFiles);
  FormCreate();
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
  // The root stands in as the directory shown last until the drive is visited for the first time.
  for (const DriveEntry& d : Drives()) drives_.push_back({d.label, d.root, d.root});
  HWND list = controls_->get("DriveComboBox1");
  for (const Drive& drive : drives_) AddItem(list, CB_ADDSTRING, drive.label);
}

void TForm2::DpiChanged(int dpi, const RECT& suggested) {
  controls_->setDpi(dpi);
  const layout::Rect& place = Table().place;
  const SIZE outer = OuterSize(kStyle, kExStyle, layout::Scaled(place.width, dpi), layout::Scaled(place.height, dpi), dpi);
  ::SetWindowPos(window_, nullptr, suggested.left, suggested.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::size_t TForm2::DriveOf(const std::string& dir) const {
  for (std::size_t i = 0; i < drives_.size(); ++i) {
    // Only the drive letter is compared, in upper case, so a root must begin with a capital. An
    // empty path or an unlisted letter counts as entry 0, which does not exist when there are no
    // drives; Enter tests for that before it uses the index.
    if (!dir.empty() && std::toupper(static_cast<unsigned char>(dir[0])) == drives_[i].root[0]) return i;
  }
  return 0;
}

void TForm2::FormCreate() {
  // OK appears through FileNameBoxChange, once the name box holds a text without '*'.
  controls_->setVisible("BtnOK", false);
  dataFilesDir_ = dataFile_.ReadDataFilesDir();
  EnterNearest(dataFilesDir_);
  HWND types = controls_->get("FilterComboBox1");
  const auto count = ::SendMessageW(types, CB_GETCOUNT, 0, 0);
  // SetFilter has normally selected the first type already; only a list without a selection falls
  // back to its last entry.
  if (count > 0 && ::SendMessageW(types, CB_GETCURSEL, 0, 0) == CB_ERR) ::SendMessageW(types, CB_SETCURSEL, count - 1, 0);
  const auto type = ::SendMessageW(types, CB_GETCURSEL, 0, 0);
  SetMask(type != CB_ERR ? types_[static_cast<std::size_t>(type)].pattern : std::string("*.*"));
  if (::SendMessageW(controls_->get("FileListBox1"), LB_GETCURSEL, 0, 0) == LB_ERR) SetFileNameText(mask_);
}

bool TForm2::Enter(const std::string& dir) {
  // On failure nothing shown has changed yet. The error code travels in the thread's last error,
  // where OpenDirectory picks it up.
  if (int error = 0; !EnterDirectory(dir, error)) {
    ::SetLastError(static_cast<DWORD>(error));
    return false;
  }
  directory_ = CurrentDirectory();
  const std::size_t drive = DriveOf(directory_);
  // Remembered for each drive, so that DriveChosen can return to the directory last shown on it.
  if (drive < drives_.size()) drives_[drive].current = directory_;
  ::SendMessageW(controls_->get("DriveComboBox1"), CB_SETCURSEL, drive, 0);
  // dir may be a reference into directoryRows_, which this call clears, so dir must not be used
  // from here on.
  FillDirectoryList();
  FillFileList();
  SetFileNameText(mask_);  // a fresh file list has no file selected
  return true;
}

void TForm2::EnterNearest(const std::string& dir) {
  // A copy, because dir may refer to directory_ or to a drive's remembered directory, and Enter
  // writes to both.
  std::string path = dir;
  for (;;) {
    if (Enter(path)) return;
    // Climbs one level for each failed attempt; starting two characters before the end skips a
    // closing backslash. "C:\FW\V2" becomes "C:\FW", then "C:\", which keeps its backslash because
    // a path is never cut below three characters.
    const auto slash = path.find_last_of('\\', path.size() > 3 ? path.size() - 2 : 0);
    if (path.size() <= 3 || slash == std::string::npos) break;
    path = path.substr(0, slash < 3 ? 3 : slash);
  }
  // Not even the drive's root can be entered: show where the program is.
  const std::string current = CurrentDirectory();
  // If the climb began at the current directory, that has already failed and is not tried again.
  if (current != dir) Enter(current);
}

void TForm2::OpenDirectory(const std::string& dir) {
  // A double click on the row of the directory already shown does nothing, whatever the case of
  // its letters.
  if (CompareCaseBlind(dir, directory_) == 0) return;
  if (!Enter(dir)) {
    // The last error is read straight after Enter, since another system call could replace it.
    Report(FileError::fromSystemCode(static_cast<int>(::GetLastError()), dir).what());
    FillDirectoryList();  // a directory that has gone leaves the list
  }
}

void TForm2::DriveChosen() {
  const auto index = ::SendMessageW(controls_->get("DriveComboBox1"), CB_GETCURSEL, 0, 0);
  if (index == CB_ERR || static_cast<std::size_t>(index) >= drives_.size()) return;
  if (static_cast<std::size_t>(index) == DriveOf(directory_)) return;
  // Goes to the directory last shown on that drive, or to the nearest one above it that can still
  // be entered.
  EnterNearest(drives_[static_cast<std::size_t>(index)].current);
  // Where nothing could be entered the list goes back to the drive shown.
  ::SendMessageW(controls_->get("DriveComboBox1"), CB_SETCURSEL, DriveOf(directory_), 0);
}

void TForm2::Refresh() {
  // The current directory belongs to the whole process and may have changed since the last
  // showing, so it is set again even though directory_ is the same.
  if (int error = 0; directory_.empty() || !EnterDirectory(directory_, error)) {
    EnterNearest(directory_.empty() ? dataFilesDir_ : directory_);
    return;
  }
  FillDirectoryList();
  HWND files = controls_->get("FileListBox1");
  const auto selected = ::SendMessageW(files, LB_GETCURSEL, 0, 0);
  // The name is kept and not the row number, because files may have come or gone. Selecting it
  // again by code raises no LBN_SELCHANGE, so the text in the name box stays as it was left.
  const std::string name = selected == LB_ERR ? std::string() : fileRows_[static_cast<std::size_t>(selected)];
  FillFileList();
  for (std::size_t row = 0; !name.empty() && row < fileRows_.size(); ++row) {
    if (fileRows_[row] == name) ::SendMessageW(files, LB_SETCURSEL, row, 0);
  }
}

void TForm2::FillDirectoryList() {
  HWND list = controls_->get("DirectoryListBox1");
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  directoryRows_.clear();
  // Adds the row and its path together, which keeps directoryRows_ in step with the list; each
  // level is indented by two blanks.
  auto add = [&](const std::string& text, const std::string& path, std::size_t level) {
    const std::string row = std::string(level * 2, ' ') + text;
    AddItem(list, LB_ADDSTRING, row);
    directoryRows_.push_back(path);
  };
  // directory_ must not be empty here: its first three characters are the root, and its last one
  // is looked at below.
  const std::string root = directory_.substr(0, 3);
  add(root, root, 0);
  std::string walk = root;
  const std::vector<std::string> parts = PartsOf(directory_);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Only the root ends in a backslash. "C:\" and "FW" join directly, while "C:\FW" and "V2" need
    // one in between.
    walk += (walk.back() == '\\' ? "" : "\\") + parts[i];
    add(parts[i], walk, i + 1);
  }
  // Taken before the subdirectories are added, so that it is the row of the directory shown: for
  // "C:\FW\V2" the rows are root, FW and V2, and the index is 2.
  const std::size_t current = directoryRows_.size() - 1;
  for (const std::string& name : ReadDirectory(directory_).directories) {
    add(name, directory_ + (directory_.back() == '\\' ? "" : "\\") + name, parts.size() + 1);
  }
  ::SendMessageW(list, LB_SETCURSEL, current, 0);
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(list, nullptr, TRUE);
  controls_->setText("CurDirLbl", directory_);
}

void TForm2::FillFileList() {
  HWND list = controls_->get("FileListBox1");
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  fileRows_.clear();
  for (const std::string& name : ReadDirectory(directory_).files) {
    // A name that does not match goes into neither the list nor fileRows_, so the row numbers
    // agree.
    if (!MatchesMask(name, mask_)) continue;
    AddItem(list, LB_ADDSTRING, name);
    fileRows_.push_back(name);
  }
}

void TForm2::SetFilter(const std::string& filter) {
  // Setting the same filter again keeps the type the user chose.
  if (filter == filterText_) return;
  filterText_ = filter;
  types_ = SplitFilter(filter);
  HWND list = controls_->get("FilterComboBox1");
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const FileType& type : types_) AddItem(list, CB_ADDSTRING, type.description);
  if (!types_.empty()) ::SendMessageW(list, CB_SETCURSEL, 0, 0);
  SetMask(types_.empty() ? std::string("*.*") : types_.front().pattern);
}

void TForm2::SetMask(const std::string& mask) {
  // mask_ starts as "*.*", so setting that pattern before a directory has been entered reads
  // nothing.
  if (mask == mask_) return;
  mask_ = mask;
  FillFileList();
  SetFileNameText(mask_);
}

void TForm2::SetFileNameText(const std::string& name) { controls_->setText("FileNameBox", name); }

std::string TForm2::FileNameText() const { return controls_->text("FileNameBox"); }

void TForm2::FileSelected() {
  const auto selected = ::SendMessageW(controls_->get("FileListBox1"), LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return;
  // Changing the box's text raises EN_CHANGE, which is how choosing a file brings up OK.
  SetFileNameText(fileRows_[static_cast<std::size_t>(selected)]);
  ::SendMessageW(controls_->get("FileNameBox"), EM_SETSEL, 0, -1);
}

void TForm2::FileNameBoxChange() {
  const std::string text = FileNameText();
  // A text with '*' is a mask and leaves OK as it is, shown or hidden.
  if (text.find('*') != std::string::npos) return;
  controls_->setVisible("BtnOK", !text.empty());
}

void TForm2::BtnOKClick() {
  selectedFile_ = FileNameText();
  // A bare name is looked up in the current directory, which is the one the file list shows.
  const bool ok = selectedFile_.find('*') == std::string::npos && FileExists(selectedFile_);
  if (ok) dataFile_.SaveDataFilesDir(directory_);  // a failure is reported; OK stands
  // A mask or a name that does not exist also ends the showing, with Cancel as its result.
  End(ok ? Result::Ok : Result::Cancel);
}

void TForm2::FileListBox1DblClick() { BtnOKClick(); }

void TForm2::BtnCancelClick() { End(Result::Cancel); }

// Only notes the result: the loop in Execute sees it after the message has been handled, and hides
// the window.
void TForm2::End(Result result) { result_ = result; }

bool TForm2::Execute(std::string& chosenFileName) {
  Refresh();
  result_ = Result::None;
  ::EnableWindow(owner_, FALSE);
  ::ShowWindow(window_, SW_SHOW);
  ::SetFocus(controls_->get("FileListBox1"));
  MSG message;
  while (result_ == Result::None) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    // 0 is WM_QUIT, which this loop has now taken from the queue, and -1 is an error; both count
    // as Cancel.
    if (got <= 0) {
      ::PostQuitMessage(got == 0 ? static_cast<int>(message.wParam) : 1);  // the outer loop ends too
      result_ = Result::Cancel;
      break;
    }
    DispatchOne(message);
  }
  ::EnableWindow(owner_, TRUE);
  ::ShowWindow(window_, SW_HIDE);
  // The owner was enabled before the dialog was hidden, because a disabled window cannot be
  // activated and another program's window could come to the front.
  if (owner_ != nullptr) ::SetActiveWindow(owner_);
  if (result_ != Result::Ok) return false;
  // Written only on OK; after Cancel the caller's string is untouched.
  chosenFileName = selectedFile_;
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
      // Taken as a double click, so that key and mouse share one path.
      Command(controls_->id("DirectoryListBox1"), LBN_DBLCLK);
    } else if (::IsWindowVisible(controls_->get("BtnOK"))) {
      BtnOKClick();
    }
    return;
  }
  // Esc arrives as this command.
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
    if (row != LB_ERR) OpenDirectory(directoryRows_[static_cast<std::size_t>(row)]);
  }
  if (name == "DriveComboBox1" && code == CBN_SELCHANGE) DriveChosen();
  if (name == "FilterComboBox1" && code == CBN_SELCHANGE) {
    const auto index = ::SendMessageW(controls_->get(name), CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) SetMask(types_[static_cast<std::size_t>(index)].pattern);
  }
  if (name == "BtnOK" && code == BN_CLICKED) BtnOKClick();
  if (name == "BtnCancel" && code == BN_CLICKED) BtnCancelClick();
}

LRESULT TForm2::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // A notification sent while Win32Controls is still creating the controls comes before
      // controls_ is set, and is dropped.
      if (controls_) Command(LOWORD(wParam), HIWORD(wParam));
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
