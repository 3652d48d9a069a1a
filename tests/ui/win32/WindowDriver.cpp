#include "WindowDriver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/Paths.h"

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
  if (search.id == 0) throw std::logic_error("no control " + std::string(name));
  ::EnumChildWindows(window, FindById, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct Owned {
  DWORD process;
  const char* windowClass;
  HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Owned*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  if (process != search->process || std::string(name) != search->windowClass) return TRUE;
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

void WindowDriver::start() {
  const std::string exe = ProgramDir() + "..\\bin\\qrv750-upload.exe";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string command = "\"" + exe + "\"";
  if (!::CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process_)) {
    ADD_FAILURE() << "cannot start " << exe << ": error " << ::GetLastError();
    return;
  }
  auto find = [this](const char* windowClass) {
    Owned search{process_.dwProcessId, windowClass, nullptr};
    ::EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
  };
  // The chooser is made after the main window, at the end of the start-up.
  EXPECT_TRUE(WaitFor([&] { return (main_ = find("TForm1")) != nullptr && (chooser_ = find("TForm2")) != nullptr; },
                      30000))
      << "the program's windows did not appear";
  EXPECT_TRUE(WaitFor([&] { return main_ != nullptr && visible(main_); }, 10000));
}

WindowDriver::~WindowDriver() {
  if (process_.hProcess == nullptr) return;
  if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.hProcess, 99);
    ::WaitForSingleObject(process_.hProcess, 5000);
  }
  ::CloseHandle(process_.hThread);
  ::CloseHandle(process_.hProcess);
}

HWND WindowDriver::control(std::string_view name) const { return FindControl(main_, layout::MainWindow(), name); }

HWND WindowDriver::chooserControl(std::string_view name) const {
  return FindControl(chooser_, layout::FileChooserWindow(), name);
}

std::string WindowDriver::text(HWND control) const {
  const auto length = ::SendMessageA(control, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
  const auto copied = ::SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

void WindowDriver::click(HWND button) const {
  ASSERT_TRUE(visible(button)) << text(button) << " is not visible";
  ::PostMessageA(button, BM_CLICK, 0, 0);
}

void WindowDriver::pick(HWND list, const std::string& item, bool doubleClick) const {
  char name[32] = {};
  ::GetClassNameA(list, name, sizeof name);
  const bool combo = std::string(name) == "ComboBox";
  const UINT find = combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT;
  // The item's exact text, found from the top, not the first that begins with it.
  std::vector<char> exact(item.begin(), item.end());
  exact.push_back('\0');
  const auto index = ::SendMessageA(list, find, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(exact.data()));
  ASSERT_GE(index, 0) << "no item '" << item << "'";
  if (combo) {
    ::SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  } else {
    ::SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  const int code = combo ? CBN_SELCHANGE : (doubleClick ? LBN_DBLCLK : LBN_SELCHANGE);
  ::PostMessageA(::GetAncestor(list, GA_ROOT), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(list), code),
                 reinterpret_cast<LPARAM>(list));
}

void WindowDriver::type(HWND edit, const std::string& text) const {
  ::SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int WindowDriver::gaugePosition() const {
  return static_cast<int>(::SendMessageA(control("Gauge"), PBM_GETPOS, 0, 0));
}

int WindowDriver::waitForExit(int timeoutMs) {
  if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.hProcess, &code);
  return static_cast<int>(code);
}

}  // namespace qrv::ui::test
