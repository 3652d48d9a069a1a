/*
 * Works another program's windows from outside, through window handles and messages. start()
 * creates the process and polls the desktop until windows of the wanted classes exist; it keeps
 * them in main_ and chooser_, where control() and chooserControl() then search, so it has to come
 * first. Controls are found by number, which the shared layout table gives for a name. Clicks,
 * keys and the notice of a pick are posted and return at once, so a caller waits for their effect
 * with WaitFor.
 */
#include "WindowDriver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/Paths.h"
#include "platform/WideText.h"
#include "ui/win32/Win32Controls.h"

namespace qrv::ui::test {

namespace {

struct Search {
  int id;
  HWND found;
};

BOOL CALLBACK FindById(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (::GetDlgCtrlID(child) != search->id) return TRUE;
  search->found = child;
  return FALSE;
}

HWND FindControl(HWND window, const layout::WindowLayout& table, std::string_view name) {
  Search search{layout::ControlId(table, name), nullptr};
  // 0 is a name the table lacks, a mistake in the test, hence the throw; a known control that the
  // window does not hold gives nullptr.
  if (search.id == 0) throw std::logic_error("no control " + std::string(name));
  ::EnumChildWindows(window, FindById, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct Owned {
  DWORD process;
  const wchar_t* windowClass;
  HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Owned*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, std::size(name));
  // Both must match: another running copy of the program has windows of the same class.
  if (process != search->process || std::wstring(name) != search->windowClass) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void WindowDriver::launch(const std::string& arguments) {
  const std::string exe = program_.empty() ? ProgramDir() + "..\\bin\\" + driven_.exe : program_;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring command = L"\"" + Widen(exe) + L"\"";
  if (!arguments.empty()) command += L" " + Widen(arguments);
  // CreateProcessW may write into its command line, so it gets the string's own buffer. A failed
  // start leaves hProcess null, which start() and the destructor test.
  if (!::CreateProcessW(Widen(exe).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_)) {
    ADD_FAILURE() << "cannot start " << exe << ": error " << ::GetLastError();
  }
}

void WindowDriver::start() {
  launch({});
  if (process_.hProcess == nullptr) return;
  auto find = [this](const wchar_t* windowClass) {
    Owned search{process_.dwProcessId, windowClass, nullptr};
    ::EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
  };
  // The chooser is made after the main window, at the end of the start-up.
  EXPECT_TRUE(WaitFor(
      [&] {
        main_ = find(driven_.mainClass);
        if (driven_.chooserClass != nullptr) chooser_ = find(driven_.chooserClass);
        return main_ != nullptr && (driven_.chooserClass == nullptr || chooser_ != nullptr);
      },
      30000))
      << "the program's windows did not appear";
  // A window exists before it is shown, and click() refuses a button that is not visible.
  EXPECT_TRUE(WaitFor([&] { return main_ != nullptr && visible(main_); }, 10000));
}

WindowDriver::~WindowDriver() {
  if (process_.hProcess == nullptr) return;
  // A wait of 0 ms only asks whether the program still runs. TerminateProcess returns before the
  // end is complete, hence the second wait.
  if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.hProcess, 99);
    ::WaitForSingleObject(process_.hProcess, 5000);
  }
  ::CloseHandle(process_.hThread);
  ::CloseHandle(process_.hProcess);
}

HWND WindowDriver::control(std::string_view name) const { return FindControl(main_, driven_.mainTable(), name); }

HWND WindowDriver::chooserControl(std::string_view name) const {
  return FindControl(chooser_, layout::FileChooserWindow(), name);
}

std::string WindowDriver::text(HWND control) const { return ReadWindowText(control); }

void WindowDriver::click(HWND button) const {
  ASSERT_TRUE(visible(button)) << text(button) << " is not visible";
  ::PostMessageW(button, BM_CLICK, 0, 0);
}

void WindowDriver::pick(HWND list, const std::string& item, bool doubleClick) const {
  wchar_t name[32] = {};
  ::GetClassNameW(list, name, std::size(name));
  const bool combo = std::wstring(name) == L"ComboBox";
  const UINT find = combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT;
  // The item's exact text, found from the top, not the first that begins with it.
  const std::wstring exact = Widen(item);
  // -1 starts the search before the first item. The system carries the string into the other
  // process, as it does for these standard messages.
  const auto index = ::SendMessageW(list, find, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(exact.c_str()));
  ASSERT_GE(index, 0) << "no item '" << item << "'";
  // Setting the selection by message raises no notification, so the WM_COMMAND below has to tell
  // the window.
  if (combo) {
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  } else {
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  const int code = combo ? CBN_SELCHANGE : (doubleClick ? LBN_DBLCLK : LBN_SELCHANGE);
  ::PostMessageW(::GetAncestor(list, GA_ROOT), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), code),
                 reinterpret_cast<LPARAM>(list));
}

void WindowDriver::type(HWND edit, const std::string& text) const {
  ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

// In the key-up's last parameter, 1 is the repeat count, bit 30 says the key was down and bit 31
// that it is let go.
void WindowDriver::key(HWND control, WPARAM virtualKey) const {
  ::PostMessageW(control, WM_KEYDOWN, virtualKey, 1);
  ::PostMessageW(control, WM_KEYUP, virtualKey, 1 | (1u << 30) | (1u << 31));
}

// #32770 is the system's dialog class, so other standard dialogs of the process match too.
HWND WindowDriver::messageBox() const {
  Owned search{process_.dwProcessId, L"#32770", nullptr};
  ::EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A title A and children B and C give "A | B | C"; a child without text still adds its separator.
std::string WindowDriver::messageBoxText() const {
  HWND box = messageBox();
  if (box == nullptr) return {};
  std::string texts = text(box);
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    texts.append(" | ").append(text(child));
  }
  return texts;
}

int WindowDriver::gaugePosition() const {
  return static_cast<int>(::SendMessageW(control("Gauge"), PBM_GETPOS, 0, 0));
}

int WindowDriver::waitForExit(int timeoutMs) {
  if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace qrv::ui::test
