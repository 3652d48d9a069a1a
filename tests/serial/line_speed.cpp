/*
 * Reads a terminal's output speed through termios2, whose header clashes with <termios.h>.
 */
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int LineSpeed(int fd) {
  termios2 t{};
  // A closed or non-terminal fd gives -1.
  if (::ioctl(fd, TCGETS2, &t) != 0) return -1;
  return static_cast<int>(t.c_ospeed);
}
