#include <windows.h>

#include <shellapi.h>

#include "Console.h"
#include "StopRequests.h"
#include "platform/WideText.h"

namespace fwbtool {

namespace {
// The system runs this on a thread of its own for each console event.
BOOL WINAPI OnConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      TakeStopRequest();
      return TRUE;
    case CTRL_CLOSE_EVENT:
      // Taken as a stop request insisted on, so that the report still gets what is known: the
      // second request's last words end the process. The system ends it as soon as this returns
      // (and five seconds on in any case), so this never returns before them.
      TakeStopRequest();
      TakeStopRequest();
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

const char* const StopRequestsUsage =
    "                    Exit 0 only when every port completed; 3 when the report\n"
    "                    could not be written; 130 after Ctrl+C or Ctrl+Break (every\n"
    "                    port closed, the report written); a second one, or closing\n"
    "                    the console window, ends at once, the report holding what\n"
    "                    is known\n";

void CatchInterrupts() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(qrv::Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

void Print(std::FILE* stream, const std::string& text) {
  const HANDLE handle = stream == stdout   ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                        : stream == stderr ? ::GetStdHandle(STD_ERROR_HANDLE)
                                           : INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
    std::fwrite(text.data(), 1, text.size(), stream);  // a file or a pipe takes UTF-8 as it is
    return;
  }
  std::fflush(stream);  // what went out through the stream stays before this
  const std::wstring wide = qrv::Widen(text);
  DWORD written = 0;
  ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

bool StdoutIsTerminal() {
  // The live lines move the cursor with a terminal's escape sequences, which a console takes
  // only when asked to; one that will not is treated as no terminal.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return false;
  return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int TerminalRows() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 24;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

// Handles are not counted against a limit as descriptors are.
long RaiseOpenFileLimit() { return 1L << 24; }
long OpenFileCount() { return 0; }

}  // namespace fwbtool
