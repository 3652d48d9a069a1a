#include "ui/shared/LinePorts.h"

#include <algorithm>

#include "serial/PortsPresent.h"

namespace qrv::ui::line {

std::vector<PortChoice> SystemPorts(const std::string& deviceDir) {
  std::vector<PortChoice> ports;
  for (const PresentPort& p : PresentPorts(deviceDir)) {
    ports.push_back({.port = p.port, .device = p.name, .present = true});
  }
  return ports;
}

std::vector<bool> PortsPresentNow(const std::string& deviceDir, const std::vector<int>& ports) {
  // One look at the system's list for all of them.
  const std::vector<PresentPort> system = PresentPorts(deviceDir);
  std::vector<bool> present;
  for (int port : ports) {
    present.push_back(std::any_of(system.begin(), system.end(), [port](const PresentPort& p) { return p.port == port; }));
  }
  return present;
}

}  // namespace qrv::ui::line
