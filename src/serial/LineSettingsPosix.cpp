#include "LineSettings.h"

// termios2 lets us ask for any speed (BOTHER); its header cannot live beside <termios.h>,
// which is why this file stands on its own.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace qrv {

namespace {
struct Speed {
  int baud;
  tcflag_t code;
};

// Rates with a standard code keep it, so that every reader of the termios sees the speed;
// the rest are asked for by number.
constexpr Speed kSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},    {2400, B2400},
    {4800, B4800},   {9600, B9600},   {14400, BOTHER},   {19200, B19200},  {38400, B38400},
    {56000, BOTHER}, {57600, B57600}, {115200, B115200}, {128000, BOTHER}, {256000, BOTHER},
};
}  // namespace

int ApplyLineSettings(std::intptr_t device, int baudrate) {
  const int fd = static_cast<int>(device);
  const Speed* speed = nullptr;
  for (const Speed& s : kSpeeds)
    if (s.baud == baudrate) speed = &s;
  if (!speed) return EINVAL;

  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return errno;

  // Raw: no input or output processing, no echo or signals, so every byte passes unchanged.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                 INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // 8 data bits, no parity, 1 stop bit; modem lines are not a handshake.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;

  // Input speed follows the output speed (no separate input code).
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= speed->code;
  t.c_ispeed = static_cast<speed_t>(baudrate);
  t.c_ospeed = static_cast<speed_t>(baudrate);

  if (::ioctl(fd, TCSETS2, &t) != 0) return errno;
  return 0;
}

}  // namespace qrv
