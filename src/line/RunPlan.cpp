/*
 * Turns a run plan into what the run works from: reasons not to start, the report's facts and a
 * set of upload options per port. FactsOf settles the station's name, and OptionsFor takes it from
 * those facts. Capture file names come from CaptureFileNameIn both for the path that is checked
 * and for the name given to the port, so the two agree when the facts were made from the same
 * plan.
 */
#include "line/RunPlan.h"

#include "capture/CaptureFile.h"
#include "convert/FirmwareNames.h"
#include "line/Station.h"
#include "platform/BinaryFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"

namespace qrv {

namespace {

// One port without a folder of its own writes the capture file the desktop window writes.
std::string CaptureFileNameIn(const RunPlan& plan, int port, const std::string& station) {
  if (plan.ports.size() == 1 && plan.captureDir.empty()) return CaptureFile::kFileName;
  return CaptureFileNameOf(port, plan.stationInCaptureNames ? station : std::string());
}

}  // namespace

std::optional<std::string> FirmwareRefusal(const RunPlan& plan) {
  if (std::optional<std::string> refusal = NotAFirmwareFile(plan.file)) return refusal;
  if (!FileExists(plan.file)) return "File not found: " + plan.file;
  return std::nullopt;
}

std::optional<std::string> CaptureRefusal(const RunPlan& plan) {
  if (!plan.capture) return std::nullopt;
  for (int port : plan.ports) {
    // The first port refused ends the search, so the text speaks of one port even when several
    // would be refused.
    if (std::optional<std::string> refusal = CaptureFile::PlaceRefusal(CapturePathOf(plan, port))) return refusal;
  }
  return std::nullopt;
}

std::string CapturePathOf(const RunPlan& plan, int port) {
  const std::string name = CaptureFileNameIn(plan, port, StationName(plan.station));
  // The name is appended with no separator between, so dir has to end in its own.
  if (plan.captureDir.empty()) return WritableFilesDir().dir + name;
  // Joined with the system's own separator, so that a name shown is one the operator can type.
  return Utf8Name(Utf8Path(plan.captureDir) / Utf8Path(name));
}

RunFacts FactsOf(const RunPlan& plan, std::chrono::system_clock::time_point started) {
  // What is unknown at the start is filled in later: the firmware's facts by AddFirmwareFacts, the
  // end time by ReportFile::write.
  RunFacts facts;
  facts.program = plan.program;
  facts.station = StationName(plan.station);
  facts.portsAsked = plan.ports;
  facts.file = plan.file;
  facts.type = plan.type;
  facts.baud = plan.baud;
  facts.started = started;
  return facts;
}

std::vector<PortUpload::Options> OptionsFor(const RunPlan& plan, const RunFacts& facts, const std::string& sent,
                                            std::chrono::steady_clock::time_point started) {
  PortUpload::Options base;
  base.baud = std::to_string(plan.baud);
  base.type = plan.type;
  base.file = sent;
  base.deviceDir = plan.deviceDir;
  base.portsListedIn = plan.portsListedIn;
  base.capture = plan.capture;
  base.captureDir = plan.captureDir;
  // A folder of the run's own says which run each capture is of.
  if (plan.capture && !plan.captureDir.empty()) base.captureTitle = CaptureTitleOf(facts);
  // Counted on the steady clock, so that setting the system's time does not move it. Being in the
  // base, it is one moment shared by the ports, not a span for each.
  if (plan.giveUpAfter) base.giveUpAt = started + *plan.giveUpAfter;
  base.pacing = plan.pacing;
  std::vector<PortUpload::Options> options;
  for (int port : plan.ports) {
    // This reference is good for one pass: the next emplace_back may move the elements.
    PortUpload::Options& o = options.emplace_back(base);
    o.port = port;
    o.captureFileName = CaptureFileNameIn(plan, port, facts.station);
    if (const auto unit = plan.units.find(port); unit != plan.units.end()) o.unit = unit->second;
  }
  return options;
}

}  // namespace qrv
