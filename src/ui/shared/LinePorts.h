#pragma once
// The ports the line window offers: what the system has, as fwbtool ports lists it.
#include <string>
#include <vector>

#include "ui/shared/LinePortChoices.h"

namespace qrv::ui::line {

// deviceDir ends in '/'. Linux: Com 1 to 19 where a device is there (the link <deviceDir>comN,
// else /dev/ttyS<N-1>), then every higher link; Windows: the system's COM ports.
std::vector<PortChoice> SystemPorts(const std::string& deviceDir);

// Whether each of `ports` has its device now (an adapter plugged in, a link that leads to one),
// in their order; cheaper than SystemPorts, for a look many times a second.
std::vector<bool> PortsPresentNow(const std::string& deviceDir, const std::vector<int>& ports);

}  // namespace qrv::ui::line
