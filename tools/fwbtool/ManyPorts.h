#pragma once
// fwbtool upload with several ports: the line's run, shown on a terminal or as a log.
#include <optional>
#include <string>
#include <vector>

#include "RunEnd.h"
#include "line/PortUpload.h"
#include "line/UploadReport.h"

namespace fwbtool {

struct ManyPortsRun {
  std::vector<qrv::PortResult> results;  // in the order of the ports given
  bool interrupted = false;
};

// Uploads `base.file` to every port at once, showing live lines on a terminal and prefixed,
// time-stamped lines otherwise; returns when every port has ended (or been stopped by an
// interrupt or base.giveUpAt). `record` follows every port meanwhile; what is shown goes
// through `end`, which may be said meanwhile by a second stop request.
ManyPortsRun RunManyPorts(const qrv::PortUpload::Options& base, const std::vector<int>& ports, qrv::RunRecord& record,
                          RunEnd& end);

}  // namespace fwbtool
