#pragma once
// The speed a terminal is set to, in bits per second, as the driver holds it (also for speeds
// without a standard code).
int LineSpeed(int fd);
