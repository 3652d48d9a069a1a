#pragma once
// fwbtool upload with several ports: the file converted once, then one upload per port, each
// on a thread of its own with its own port, capture file, sequencer and clock of ticks, so
// that no line waits for another and a port that fails, times out or hangs up disturbs none.
#include <optional>
#include <string>
#include <vector>

#include "PortUpload.h"
#include "UploadReport.h"

namespace fwbtool {

struct ManyPortsRun {
  std::vector<PortResult> results;  // in the order of the ports given
  bool interrupted = false;
};

// Uploads `base.file` to every port at once, showing live lines on a terminal and prefixed,
// time-stamped lines otherwise; returns when every port has ended (or been stopped by an
// interrupt or base.giveUpAt). `record` follows every port meanwhile.
ManyPortsRun RunManyPorts(const PortUpload::Options& base, const std::vector<int>& ports, RunRecord& record);

}  // namespace fwbtool
