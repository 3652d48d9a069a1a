#include "PortsCommand.h"

#include "serial/PortMap.h"
#include "serial/PortsPresent.h"

namespace fwbtool {

const std::vector<Option>& PortsOptions() {
  static const std::vector<Option> options = {
      {.name = "--dosdevices", .linksOnly = true, .once = true},
      {.name = "--link", .values = 2, .valueNames = "N DEVICE", .once = true},
      {.name = "--unlink", .once = true},
  };
  return options;
}

std::optional<int> PortsLineRefusal(const CommandLine& line) {
  if (!line.operands.empty()) {
    return UsageError("ports", "unexpected argument " + line.operands.front() +
                                   ": ports takes --link N DEVICE, --unlink N or nothing");
  }
  if (line.has("--link") && line.has("--unlink")) {
    return UsageError("ports", "--link and --unlink do not go together: give one of them");
  }
  return std::nullopt;
}

std::optional<int> PortNumberOf(const std::string& text) {
  int port = 0;
  if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos) {
    port = std::stoi(text);
  }
  if (port < qrv::kFirstPort || port > qrv::kHighestPort || std::to_string(port) != text) {
    UsageError("ports", "port must be a number from 1 to " + std::to_string(qrv::kHighestPort) + ", not " + text);
    return std::nullopt;
  }
  return port;
}

}  // namespace fwbtool
