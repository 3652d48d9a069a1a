// Stop during a flood: fwbtool upload --port rfc2217://127.0.0.1:PORT against a device server of
// the benchmark's own that agrees, sets the line and then never stops sending (an endless
// subnegotiation, data without line ends, an IAC flood). Once the server has sent 1 MiB and half
// a second more (or SECONDS), SIGINT (one Ctrl-C); the figure is the time from it to fwbtool's exit, with the
// exit status, fwbtool's CPU time and its peak memory. A run that has not ended 20 s after the
// Ctrl-C is killed and said so.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/HostileServer.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using qrv::testsupport::HostileServer;

struct Run {
  double stopToExit = 0;  // seconds
  bool ended = false;     // by itself, within 20 s of the Ctrl-C
  int status = -1;
  double cpu = 0;
  long peakKiB = 0;
  unsigned long long sentMiB = 0;
};

Run RunOnce(const std::string& fwbtool, const std::string& firmware, const HostileServer::Behaviour& b,
            std::chrono::milliseconds more) {
  Run run;
  HostileServer server(b);
  const std::string address = server.Address();
  std::vector<std::string> args{fwbtool, "upload", "--port", address, firmware};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, fwbtool.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (server.sent() < (1u << 20) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(more);
  const auto stopped = Clock::now();
  ::kill(pid, SIGINT);
  int status = 0;
  rusage use{};
  for (;;) {
    const pid_t r = ::wait4(pid, &status, WNOHANG, &use);
    if (r == pid) {
      run.ended = true;
      break;
    }
    if (Clock::now() - stopped > std::chrono::seconds(20)) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &use);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.stopToExit = std::chrono::duration<double>(Clock::now() - stopped).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  run.peakKiB = use.ru_maxrss;
  run.sentMiB = server.sent() >> 20;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: flood_stop_bench FWBTOOL FIRMWARE [RUNS [SECONDS]]\n"
                         "  SECONDS: how long the flood goes on after its first MiB before the Ctrl-C (0.5)\n");
    return 2;
  }
  const std::string fwbtool = argv[1], firmware = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const auto more = std::chrono::milliseconds(argc > 4 ? static_cast<long>(std::atof(argv[4]) * 1000) : 500);
  struct Flood {
    const char* name;
    HostileServer::Behaviour b;
  };
  using H = HostileServer;
  const std::vector<Flood> floods = {
      {"endless subnegotiation", H::AfterOpen(H::EndlessSubnegotiation(), H::Repeated("x"))},
      {"data without line ends", H::AfterOpen("", H::Repeated("SEND"))},
      {"IAC flood (IAC NOP)", H::AfterOpen("", H::Repeated(H::Bytes({255, 241})))},
  };
  std::printf("| flood | Ctrl-C to exit s (median, max) | exit | fwbtool CPU s | peak memory | MiB sent |\n");
  std::printf("| --- | ---: | ---: | ---: | ---: | ---: |\n");
  for (const Flood& f : floods) {
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) all.push_back(RunOnce(fwbtool, firmware, f.b, more));
    std::vector<double> t;
    for (const Run& r : all) t.push_back(r.stopToExit);
    std::sort(t.begin(), t.end());
    const Run& last = all.back();
    const bool allEnded = std::all_of(all.begin(), all.end(), [](const Run& r) { return r.ended; });
    std::printf("| %s | %s%.3f, %.3f | %d | %.2f | %.1f MiB | %llu |\n", f.name, allEnded ? "" : "not ended (killed): ",
                t[t.size() / 2], t.back(), last.status, last.cpu, static_cast<double>(last.peakKiB) / 1024.0,
                last.sentMiB);
    std::fflush(stdout);
  }
  return 0;
}
