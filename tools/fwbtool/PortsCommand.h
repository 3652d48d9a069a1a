#pragma once
// What fwbtool ports reads of its command line, the same on every system.
#include <optional>
#include <vector>

#include "Options.h"

namespace fwbtool {

// --dosdevices DIR (where ports are links), --link N DEVICE, --unlink N.
const std::vector<Option>& PortsOptions();
// The exit status when `line` asks for more than one thing (--link with --unlink, either one
// twice) or names anything else (said); nothing when it may run.
std::optional<int> PortsLineRefusal(const CommandLine& line);
// Com N's number as --link or --unlink gives it; nothing when it is none (said).
std::optional<int> PortNumberOf(const std::string& text);

}  // namespace fwbtool
