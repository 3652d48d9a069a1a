#pragma once
// A run is one plan: what fwbtool's command line or the line window's choices ask for. Both build
// it; line/ makes from it the report's facts and every port's options, so that a field is read in
// one place. Failures come back as an optional refusal: the text for the operator, nothing when
// the plan may go on.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "line/Headless.h"
#include "line/PortUpload.h"
#include "line/UploadReport.h"

namespace qrv {

struct RunPlan {
  std::string program;     // "fwbtool", "qrv750-line": what the report says wrote it
  std::string file;        // as chosen
  std::vector<int> ports;  // in the order given
  int type = 0;            // 0 "M+C", 1 "BULK"
  int baud = 38400;
  Pacing pacing;
  std::string deviceDir;  // where port N is looked for; empty: the port's default
  std::string portsListedIn = "fwbtool ports";  // where a missing port's text sends the user
  bool capture = false;
  std::string captureDir;  // empty: where the program keeps its files
  // The capture files carry the station's name (Capture-<station>-comN.txt), for stations that
  // share one folder.
  bool stationInCaptureNames = false;
  std::string station;  // as given; empty: the host's name
  // Ports still running this long after the start are stopped, "timed out".
  std::optional<std::chrono::steady_clock::duration> giveUpAfter;
  // The unit on each port that has one (port number, unit number); a port without one runs
  // without.
  std::map<int, std::string> units;
};

// Why the plan's firmware cannot be sent: its name is no firmware's, or it is not there.
std::optional<std::string> FirmwareRefusal(const RunPlan& plan);
// Why a port's capture file cannot be written: a link there, or another user's file. Said before
// the run rather than as a box in its middle.
std::optional<std::string> CaptureRefusal(const RunPlan& plan);

// The capture file of `port` in this run, where the port writes it.
std::string CapturePathOf(const RunPlan& plan, int port);

// The report's facts of the run that starts at `started`.
RunFacts FactsOf(const RunPlan& plan, std::chrono::system_clock::time_point started);

// Every port's options, in the order of plan.ports, for the run of `facts` (FactsOf) in which
// every port sends `sent` (the firmware's private copy); the give-up time counts from `started`.
std::vector<PortUpload::Options> OptionsFor(const RunPlan& plan, const RunFacts& facts, const std::string& sent,
                                            std::chrono::steady_clock::time_point started);

}  // namespace qrv
