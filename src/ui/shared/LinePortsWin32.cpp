#include "ui/shared/LinePorts.h"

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
  // Each port on its own: the system's whole list is a look at every number.
  std::vector<bool> present;
  for (int port : ports) present.push_back(PortPresent(deviceDir, port));
  return present;
}

}  // namespace qrv::ui::line
