// Opens a port from a process of its own, the way another program would, and holds it until
// its standard input is closed.
//   serial_port_holder port <deviceDir> <port> [as-nobody]   open with TSerial
//   serial_port_holder plain <device> [as-nobody]            open the device without any lock
// Prints "error: <text>" for each error report, then "open" or "closed".
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/EventPump.h"
#include "serial/TSerial.h"

namespace {
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void waitForEndOfInput() {
  char c;
  while (::read(0, &c, 1) > 0) {
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const bool asNobody = std::string(argv[argc - 1]) == "as-nobody";
  if (asNobody && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    say("cannot drop privileges");
    return 2;
  }
  if (mode == "port" && argc >= 4) {
    qrv::QueuedEventPump pump;
    qrv::TSerial serial(pump, [](const std::string& text) { say("error: " + text); });
    serial.setDeviceDirectory(argv[2]);
    serial.setPort(std::stoi(argv[3]));
    serial.OpenPort();
    say(serial.IsOpen() ? "open" : "closed");
    waitForEndOfInput();
    return 0;
  }
  if (mode == "plain") {
    const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) say(std::string("error: ") + std::strerror(errno));
    say(fd >= 0 ? "open" : "closed");
    waitForEndOfInput();
    return 0;
  }
  return 2;
}
