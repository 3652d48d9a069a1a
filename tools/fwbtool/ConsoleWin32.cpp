#include <windows.h>

#include <shellapi.h>

#include <atomic>

#include "Console.h"
#include "platform/WideText.h"

namespace fwbtool {

namespace {
// Lock-free, so the console's handler thread may set it and every upload thread may read it.
std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

BOOL WINAPI OnConsoleEvent(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  interruptRequested.store(true);
  return TRUE;
}
}  // namespace

void CatchInterrupts() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool InterruptRequested() { return interruptRequested.load(); }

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

}  // namespace fwbtool
