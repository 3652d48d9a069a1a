#pragma once
// Line settings of the port: raw 8N1 at a given speed, no flow control, reads that return at
// once with whatever is waiting.
namespace qrv {

// Applies the settings to the open terminal fd. Returns 0, or the errno of the failure
// (EINVAL for a speed the component does not know).
int ApplyLineSettings(int fd, int baudrate);

}  // namespace qrv
