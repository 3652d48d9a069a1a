/*
 * Lists the ports by describing numbers 1 to 19 one by one and then taking the higher ones from
 * PresentPorts(), so that no number is looked at in both steps. PortsPresentNow() describes just
 * the ports it is given.
 */
#include "ui/shared/LinePorts.h"

#include "serial/PortMap.h"
#include "serial/PortsPresent.h"

namespace qrv::ui::line {

namespace {
PortChoice Choice(const PortInfo& info) {
  // The target is preferred, the device's own name standing in where there is none.
  const std::string& device = info.target.empty() ? info.device : info.target;
  return {.port = info.port, .device = device, .present = true};
}
}  // namespace

std::vector<PortChoice> SystemPorts(const std::string& deviceDir) {
  std::vector<PortChoice> ports;
  constexpr int kFixedPorts = 19;
  for (int port = 1; port <= kFixedPorts; ++port) {
    const PortInfo info = DescribePort(deviceDir, port);
    if (info.present) ports.push_back(Choice(info));
  }
  for (const PresentPort& p : PresentPorts(deviceDir, kFixedPorts + 1)) {
    ports.push_back(Choice(DescribePort(deviceDir, p.port)));
  }
  return ports;
}

std::vector<bool> PortsPresentNow(const std::string& deviceDir, const std::vector<int>& ports) {
  std::vector<bool> present;
  for (int port : ports) present.push_back(DescribePort(deviceDir, port).present);
  return present;
}

}  // namespace qrv::ui::line
