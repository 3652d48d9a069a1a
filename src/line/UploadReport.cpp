/*
 * Keeps the results of a run over several ports while it goes on, and lays them out as the JSON
 * report. RunRecord has one slot per port, found by the port's position in the list given to the
 * constructor: update() refreshes a slot, finished() replaces it whole, and known() returns a copy
 * that ReportJson() can take. One mutex guards these three methods, so port threads can write
 * while another thread asks for the state. ReportJson() takes no lock and works on what it is
 * handed.
 */
#include "line/UploadReport.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "line/PortList.h"
#include "line/Station.h"
#include "platform/AsciiText.h"
#include "platform/Version.h"

namespace qrv {

namespace {
// To the nearest millisecond: 1.23456 is scaled to 1234.56, rounded to 1235 and comes out as
// 1.235.
double Rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

using Json = nlohmann::ordered_json;

// A name under `key`, and, when it is not UTF-8, its bytes whole under key + "_hex".
void PutName(Json& object, const std::string& key, const std::string& name) {
  object[key] = name;
  if (IsUtf8(name)) return;
  // A name of the bytes 41 FF gives "41ff" here, while dump() writes the plain key as "A" and
  // U+FFFD.
  object[key + "_hex"] = LowerHex(name);
}

}  // namespace

std::string UtcText(std::chrono::system_clock::time_point at, bool milliseconds) {
  using namespace std::chrono;
  const auto ms = time_point_cast<std::chrono::milliseconds>(at);
  // floor, not a cast, so that a time before 1970 falls on its own day and the rest stays between
  // 0 and 24 hours: one second before the epoch is 1969-12-31 with 23:59:59 left over.
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss time(ms - day);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string out = text;
  if (milliseconds) {
    char fraction[8];
    // The rest is held in milliseconds, so the count is 0 to 999 and needs its zeros: 7 gives
    // ".007".
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(time.subseconds().count()));
    out += fraction;
  }
  return out + "Z";
}

std::string CaptureTitleOf(const RunFacts& facts) { return "run " + UtcText(facts.started) + " file " + facts.file; }

std::string ReportJson(const RunFacts& facts, const std::vector<PortResult>& results) {
  Json ports = Json::array();
  for (const PortResult& r : results) {
    Json entry = {{"port", r.port}, {"unit", r.unit.empty() ? Json(nullptr) : Json(r.unit)}};
    PutName(entry, "device", r.device);
    entry["device_target"] = r.deviceTarget.empty() ? Json(nullptr) : Json(r.deviceTarget);
    // ordered_json writes keys in the order they were inserted. None of these exists yet, so they
    // follow the device fields, and moving a statement here moves the field in the report.
    entry.update(Json{
        {"started", r.started == std::chrono::system_clock::time_point{} ? Json(nullptr) : Json(UtcText(r.started))},
        {"ended", r.ended == std::chrono::system_clock::time_point{} ? Json(nullptr) : Json(UtcText(r.ended))},
        {"outcome", OutcomeText(r.outcome)},
        {"blocks_sent", r.blocksSent},
        {"block_count", r.blockCount},
        {"resends", r.resends},
        {"seconds", Rounded(r.seconds)},
        {"upload_seconds", r.uploadSeconds ? Json(Rounded(*r.uploadSeconds)) : Json(nullptr)},
        {"texts", r.texts},
        {"errors", r.errors},
    });
    ports.push_back(std::move(entry));
  }
  auto orNull = [](const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); };
  Json report = {
      // Kept under its old name for the readers of earlier reports; "program" says which wrote it.
      {"fwbtool_version", qrv::kVersion},
      {"program", facts.program + " " + qrv::kVersion},
      {"started", UtcText(facts.started)},
      {"ended", UtcText(facts.ended)},
      {"host", HostName()},
      {"station", facts.station},
  };
  PutName(report, "file", facts.file);
  report["input_sha256"] = orNull(facts.inputSha256);
  if (facts.uploadFile.empty()) report["upload_file"] = nullptr;
  else PutName(report, "upload_file", facts.uploadFile);
  report["file_sha256"] = orNull(facts.fileSha256);
  report["image_sum"] = orNull(facts.imageSum);
  // null instead of the default 0 tells a run without an upload file from a file of no blocks.
  report["block_count"] = facts.uploadFile.empty() ? Json(nullptr) : Json(facts.blockCount);
  // Any type other than 1 is reported as "M+C".
  report["upload_type"] = facts.type == 1 ? "BULK" : "M+C";
  report["baud"] = facts.baud;
  report["ports_asked"] = PortRangeText(facts.portsAsked);
  report["ports"] = std::move(ports);
  // The default handler would throw at the first byte that is not UTF-8; with replace, names and
  // texts can be stored above as they came.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

RunRecord::RunRecord(const std::vector<int>& ports, const std::vector<std::string>& units)
    : results_(ports.size()), finished_(ports.size(), false), began_(ports.size()) {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    results_[i].port = ports[i];
    // A port still running when a second stop says the end is still that unit's.
    if (i < units.size()) results_[i].unit = units[i];
  }
}

// index must be below the number of ports given to the constructor.
void RunRecord::update(std::size_t index, int blocksSent, int blockCount, int resends, const std::string& lastText,
                       const std::string& device) {
  std::lock_guard lock(mutex_);
  PortResult& r = results_[index];
  // The first update starts two clocks: the system's for the time shown, and the steady one for
  // the duration, which a change of the system's time cannot disturb.
  if (r.started == std::chrono::system_clock::time_point{}) {
    r.started = std::chrono::system_clock::now();
    began_[index] = std::chrono::steady_clock::now();
  }
  r.blocksSent = blocksSent;
  r.blockCount = blockCount;
  r.resends = resends;
  r.progressText = lastText;
  // Read once a device is named, for the report that a second stop writes before the port ends.
  if (!device.empty() && device != r.device) {
    // LinkTargetOf() runs under the lock, so it is called when the name changes and not at each
    // update. An empty name leaves the earlier device in place.
    r.device = device;
    r.deviceTarget = LinkTargetOf(device);
  }
}

void RunRecord::finished(std::size_t index, PortResult result) {
  std::lock_guard lock(mutex_);
  // Port, unit and device now come from result too; what the constructor and update() stored is
  // gone.
  results_[index] = std::move(result);
  finished_[index] = true;
}

std::vector<PortResult> RunRecord::known() const {
  std::lock_guard lock(mutex_);
  // The outcome and times set below go into this copy alone, so a port can go on updating and
  // finish normally afterwards.
  std::vector<PortResult> known = results_;
  for (std::size_t i = 0; i < known.size(); ++i) {
    // A port that never began is not left waiting.
    if (finished_[i] || known[i].started == std::chrono::system_clock::time_point{}) continue;
    known[i].outcome = Outcome::Interrupted;
    known[i].ended = std::chrono::system_clock::now();
    known[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_[i]).count();
  }
  return known;
}

}  // namespace qrv
