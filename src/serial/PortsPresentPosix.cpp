#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "PortsPresent.h"

namespace qrv {

// A port is there when its comN entry is: a link to an adapter (followed or not), as the
// port map reads it.
bool PortPresent(const std::string& deviceDir, int port) {
  struct stat st {};
  return ::lstat((deviceDir + "com" + std::to_string(port)).c_str(), &st) == 0;
}

std::vector<PresentPort> PresentPorts(const std::string& deviceDir, int first) {
  std::vector<PresentPort> ports;
  for (int port = first < 1 ? 1 : first; port <= kHighestPort; ++port) {
    const std::string entry = deviceDir + "com" + std::to_string(port);
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    PresentPort p{port, entry};
    if (S_ISLNK(st.st_mode)) {
      std::vector<char> buf(PATH_MAX);
      const ssize_t n = ::readlink(entry.c_str(), buf.data(), buf.size() - 1);
      if (n > 0) p.name.assign(buf.data(), static_cast<std::size_t>(n));
    }
    ports.push_back(std::move(p));
  }
  return ports;
}

}  // namespace qrv
