#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <thread>

#include "Console.h"
#include "StopRequests.h"

namespace fwbtool {

namespace {
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
}  // namespace

const char* const StopRequestsUsage =
    "                    Exit 0 only when every port completed; 3 when the report\n"
    "                    could not be written; 130 after Ctrl-C, SIGTERM or SIGHUP\n"
    "                    (every port closed, the report written); a second Ctrl-C\n"
    "                    ends at once, the report holding what is known\n";

void CatchInterrupts() {
  // A closed pipe on standard output (fwbtool ... | head) fails that write and nothing else.
  ::signal(SIGPIPE, SIG_IGN);
  // The stop signals are taken by one thread with sigwait, where a handler may lock, write the
  // report and close ports as no signal handler may. Blocked here, before any other thread
  // exists, they stay blocked in every thread made later.
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    for (;;) {
      int taken = 0;
      if (sigwait(&set, &taken) == 0) TakeStopRequest();
    }
  }).detach();
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void Print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

int TerminalRows() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(LONG_MAX)) return LONG_MAX;
  return static_cast<long>(limit.rlim_cur);
}

long OpenFileCount() {
  std::error_code error;
  long count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace fwbtool
