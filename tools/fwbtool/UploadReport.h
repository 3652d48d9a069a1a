#pragma once
// The end of a run over several ports: the table printed for the operator and the JSON
// document of --report, one entry per port.
#include <string>
#include <vector>

#include "PortUpload.h"

namespace fwbtool {

// One row per port: port, outcome, blocks sent of the file's, resends, seconds, last text.
std::string SummaryTable(const std::vector<PortResult>& results);

// {"file": ..., "baud": ..., "ports": [{"port", "outcome", "blocks_sent", "block_count",
// "resends", "seconds", "upload_seconds", "texts", "errors"}, ...]}. Texts are 8-bit: bytes
// that are not UTF-8 come out as U+FFFD.
std::string ReportJson(const std::string& file, int baud, const std::vector<PortResult>& results);

}  // namespace fwbtool
