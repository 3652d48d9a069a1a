#pragma once
// fwbtool upload's run of its ports on the line's run, said in fwbtool's own words (PortWords):
// one port as lines of its steps, several as live lines on a terminal or as a log.
#include <vector>

#include "RunEnd.h"
#include "line/LineRun.h"
#include "line/PortUpload.h"
#include "line/UploadReport.h"

namespace fwbtool {

struct PortsRun {
  std::vector<qrv::PortResult> results;  // in the order of the ports given
  bool interrupted = false;
};

// Uploads to every port of `ports` (one's options each) at once; returns when every port has
// ended (or been stopped by an interrupt or the give-up time). One port prints a line for each
// of its steps, its progress as a bar on a terminal; several show live lines on a terminal and
// the same steps' lines, prefixed and time-stamped, otherwise. `record` follows every port meanwhile; what is shown
// goes through `end`, which may be said meanwhile by a second stop request.
// `ended` runs at each port's end, on its thread (LineRun::PortEnded).
PortsRun RunPorts(std::vector<qrv::PortUpload::Options> ports, qrv::RunRecord& record, RunEnd& end,
                  qrv::LineRun::PortEnded ended = {});

}  // namespace fwbtool
