#pragma once
// Line settings of the port: raw 8N1 at a given speed, no flow control, reads that return at
// once with whatever is waiting.
// Failures: 0, or the system's error code.
#include <cstdint>

namespace qrv {

// Applies the settings to the open device (a terminal fd, or a COM port's HANDLE). Returns 0,
// or the system's error code of the failure (EINVAL or ERROR_INVALID_PARAMETER for a speed the
// component does not know).
int ApplyLineSettings(std::intptr_t device, int baudrate);

}  // namespace qrv
