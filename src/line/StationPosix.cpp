#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "line/Station.h"
#include "platform/FileError.h"

namespace qrv {

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void MoveOver(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) throw qrv::FileError::fromSystemCode(errno, to);
}

}  // namespace qrv
