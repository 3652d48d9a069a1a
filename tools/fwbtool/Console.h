#pragma once
// The little that fwbtool upload needs from the console and the operating system's signals,
// kept apart so that another system's version is one more file beside this one.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace fwbtool {

// The command line's arguments after the program's name, in UTF-8: on Windows taken from the
// wide command line, so that a name outside the ANSI code page arrives whole.
std::vector<std::string> Arguments(int argc, char** argv);

// UTF-8 text to stdout or stderr: where the stream is a Windows console, through its wide
// output so that any name shows as it is; everywhere else as the bytes they are.
void Print(std::FILE* stream, const std::string& text);
// Checked against the formats of the C runtime we build with: on Windows mingw's own (C99, %zu
// included), which is not the format family GCC assumes there.
#ifdef __MINGW_PRINTF_FORMAT
#define FWBTOOL_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define FWBTOOL_PRINTF_FORMAT printf
#endif
[[gnu::format(FWBTOOL_PRINTF_FORMAT, 2, 3)]] void Printf(std::FILE* stream, const char* format, ...);

// From now on a stop request (Ctrl-C, a polite termination request, the terminal hanging up;
// on Windows Ctrl-C and Ctrl-Break) only sets the flag below and runs the stop handler; a
// second one (or, on Windows, closing the console window) runs the last-words handler and
// ends the process with status 130 when it returns, or five seconds on if it still waits (on a
// terminal that takes no output). A write to a closed pipe is only that write's error. Call it
// before any other thread starts.
void CatchInterrupts();
// The exit-status lines of fwbtool's usage, which name this system's stop requests; indented
// to the usage's description column.
extern const char* const StopRequestsUsage;
// Whether a stop request came since CatchInterrupts; any thread may ask.
bool InterruptRequested();

// The handlers of stop requests while an object lives; they run on a thread of their own, one
// at a time, and never after the object is gone. They nest: a stop request runs every stop
// handler, innermost first; the last words are the innermost ones given.
class StopHandlers {
public:
  StopHandlers(std::function<void()> stop, std::function<void()> lastWords);
  ~StopHandlers();
  StopHandlers(const StopHandlers&) = delete;
  StopHandlers& operator=(const StopHandlers&) = delete;
};

// Whether standard output is a terminal, and its size (80 columns, 24 rows when it does not say).
bool StdoutIsTerminal();
int TerminalColumns();
int TerminalRows();

// Raises the limit of open files of this process as far as the system lets it; returns how
// many files it may then hold open at once (no limit: a very large number).
long RaiseOpenFileLimit();
// How many files the process holds open now.
long OpenFileCount();

}  // namespace fwbtool
