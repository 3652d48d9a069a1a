/*
 * Turns the results of one run into text twice: aligned columns for a reader and JSON for
 * programs. Both functions keep the order of the vector and only return strings, so printing and
 * saving stay with the caller. Without results they still give the heading line or an empty
 * "ports" array.
 */
#include "UploadReport.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/Version.h"

namespace fwbtool {

namespace {
// To the millisecond: 1.23456 becomes 1235 / 1000, so 1.235.
double Rounded(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }
}  // namespace

std::string SummaryTable(const std::vector<PortResult>& results) {
  std::string table = "port   outcome          blocks sent  resends  seconds  last text\n";
  for (const PortResult& r : results) {
    char row[128];
    const std::string blocks = std::to_string(r.blocksSent) + " of " + std::to_string(r.blockCount);
    std::snprintf(row, sizeof row, "com%-3d %-16s %11s %8d %8.1f  ", r.port, OutcomeText(r.outcome), blocks.c_str(),
                  r.resends, r.seconds);
    // The text is appended outside row, so its length is not bound by the 128 bytes.
    table += row + LastText(r) + '\n';
  }
  return table;
}

std::string ReportJson(const std::string& file, int baud, const std::vector<PortResult>& results) {
  nlohmann::ordered_json ports = nlohmann::ordered_json::array();
  for (const PortResult& r : results) {
    nlohmann::ordered_json entry = {
        {"port", r.port},
        {"outcome", OutcomeText(r.outcome)},
        {"blocks_sent", r.blocksSent},
        {"block_count", r.blockCount},
        {"resends", r.resends},
        {"seconds", Rounded(r.seconds)},
        {"upload_seconds", r.uploadSeconds ? nlohmann::ordered_json(Rounded(*r.uploadSeconds)) : nlohmann::ordered_json(nullptr)},
        {"texts", r.texts},
        {"errors", r.errors},
    };
    ports.push_back(std::move(entry));
  }
  const nlohmann::ordered_json report = {{"fwbtool", qrv::kVersion}, {"file", file}, {"baud", baud}, {"ports", std::move(ports)}};
  // The default error handler would throw on a text that is not UTF-8 and lose the whole report.
  return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace fwbtool
