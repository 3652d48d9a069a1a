/*
 * Asks gethostname for the machine's name, empty when it fails.
 */
#include <unistd.h>


#include "line/Station.h"

namespace qrv {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace qrv
