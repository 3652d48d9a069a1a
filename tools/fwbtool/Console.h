#pragma once
// The little that fwbtool upload needs from the console and the operating system's signals,
// kept apart so that another system's version is one more file beside this one.
#include <cstdio>
#include <string>
#include <vector>

namespace fwbtool {

// The command line's arguments after the program's name, in UTF-8: on Windows taken from the
// wide command line, so that a name outside the ANSI code page arrives whole.
std::vector<std::string> Arguments(int argc, char** argv);

// UTF-8 text to stdout or stderr: where the stream is a Windows console, through its wide
// output so that any name shows as it is; everywhere else as the bytes they are.
void Print(std::FILE* stream, const std::string& text);
[[gnu::format(printf, 2, 3)]] void Printf(std::FILE* stream, const char* format, ...);

// From now on Ctrl-C (and a polite termination request) only sets the flag below.
void CatchInterrupts();
// Whether an interrupt came since CatchInterrupts; any thread may ask.
bool InterruptRequested();

// Whether standard output is a terminal, and its width in columns (80 when it does not say).
bool StdoutIsTerminal();
int TerminalColumns();

}  // namespace fwbtool
