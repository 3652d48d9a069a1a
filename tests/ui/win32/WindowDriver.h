#pragma once
// Drives qrv750-upload.exe (or qrv750-line.exe) from another process as an operator would: finds its windows and
// controls (by window class and the layout's control numbers), clicks buttons (BM_CLICK),
// picks list items, types into the file-name box and reads texts back (WM_GETTEXT). Texts are
// UTF-8 here, UTF-16 in the program's windows.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "ui/shared/Layout.h"

namespace qrv::ui::test {

// Runs until pred holds or timeoutMs has passed; true when it holds.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs);

// A program the driver drives: its name beside the test programs (in ..\bin), the window class
// and table of its main window and the class of its file chooser (nullptr: it has none).
struct DrivenProgram {
  const char* exe = "qrv750-upload.exe";
  const wchar_t* mainClass = L"TForm1";
  const layout::WindowLayout& (*mainTable)() = &layout::MainWindow;
  const wchar_t* chooserClass = L"TForm2";
};
// The production line window.
inline constexpr DrivenProgram kLineProgram{"qrv750-line.exe", L"QrvLineWindow", &layout::LineWindow, nullptr};

class WindowDriver {
public:
  // The program at that path (a Windows path), or the one beside the test programs, in ..\bin.
  explicit WindowDriver(std::string program = {}, DrivenProgram driven = {})
      : program_(std::move(program)), driven_(driven) {}
  // Starts the program and waits for its windows.
  void start();
  // Starts the program with these arguments (one command-line text) and does not wait.
  void launch(const std::string& arguments);
  // Ends the program if it still runs.
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  HWND mainWindow() const { return main_; }
  HWND chooserWindow() const { return chooser_; }

  // A control of the main window (TForm1, or the program's own) or of the chooser (TForm2).
  HWND control(std::string_view name) const;
  HWND chooserControl(std::string_view name) const;

  std::string text(HWND control) const;
  bool visible(HWND control) const { return ::IsWindowVisible(control) != FALSE; }
  // Presses a visible button; the program handles it in its own time (a click may open a
  // modal dialog, so the driver does not wait for it).
  void click(HWND button) const;
  // Picks the item of that text in a drop-down list or list box and tells the window, as a
  // pick with the mouse does; double: a double-click on a list box row.
  void pick(HWND list, const std::string& item, bool doubleClick = false) const;
  void type(HWND edit, const std::string& text) const;
  // A key pressed and let go while the control has the keyboard (VK_RETURN, ...).
  void key(HWND control, WPARAM virtualKey) const;
  int gaugePosition() const;
  // The texts of a message box the program shows, or empty when it shows none: what holds it up.
  std::string messageBoxText() const;
  // The message box the program shows; nullptr when it shows none.
  HWND messageBox() const;

  // Waits for the program to end; its exit code, or -1 when it still runs after timeoutMs.
  int waitForExit(int timeoutMs);

private:
  std::string program_;
  DrivenProgram driven_;
  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
  HWND chooser_ = nullptr;
};

}  // namespace qrv::ui::test
