#pragma once
// The one clock of the simulator. The protocol and the line pacing take the time as an
// argument, so that tests can drive them with made-up times.
#include <chrono>

namespace qrv::modem {

using ModemClock = std::chrono::steady_clock;
using TimePoint = ModemClock::time_point;
using Duration = std::chrono::nanoseconds;

}  // namespace qrv::modem
