#pragma once
// The little that fwbtool upload needs from the console and the operating system's signals,
// kept apart so that another system's version is one more file beside this one.

namespace fwbtool {

// From now on Ctrl-C (and a polite termination request) only sets the flag below.
void CatchInterrupts();
// Whether an interrupt came since CatchInterrupts; any thread may ask.
bool InterruptRequested();

// Whether standard output is a terminal, and its width in columns (80 when it does not say).
bool StdoutIsTerminal();
int TerminalColumns();

}  // namespace fwbtool
