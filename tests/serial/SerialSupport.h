#pragma once
// What the serial tests share: every byte value once, this process's CPU time, and running the
// port's events on the test's thread until something holds.
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "platform/EventPump.h"

namespace serial_test {

inline std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}

inline double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Runs pending events on this thread until done() holds or about 5 s have passed.
inline bool PumpUntil(qrv::QueuedEventPump& pump, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump.waitForPending(20);
    pump.processEvents();
  }
  return true;
}

}  // namespace serial_test
