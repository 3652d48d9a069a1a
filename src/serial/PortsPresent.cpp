/*
 * Turns port numbers into list texts, the fixed range first and then the higher ports in the order
 * PresentPorts gives them.
 */
#include "PortsPresent.h"

#include "serial/PortMap.h"

namespace qrv {

std::vector<std::string> PortListItems(const std::string& deviceDir) {
  std::vector<std::string> items;
  for (int port = kFirstPort; port <= kLastPort; ++port) items.push_back(std::to_string(port));
  for (std::string& item : MorePortItems(deviceDir)) items.push_back(std::move(item));
  return items;
}

std::vector<std::string> MorePortItems(const std::string& deviceDir) {
  std::vector<std::string> items;
  // Starting at 20 keeps a number from appearing twice.
  for (const PresentPort& p : PresentPorts(deviceDir, kLastPort + 1)) items.push_back(std::to_string(p.port));
  return items;
}

}  // namespace qrv
