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

}  // namespace qrv::ui::line
