#pragma once
// The report of a run over several ports: the JSON document, one entry per port, and what is
// known of every port while the run goes on, for a report written before the run has ended.
// Nothing here fails.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "line/PortUpload.h"

namespace qrv {

// UTC, ISO 8601 to the second ("2026-12-16T14:02:03Z"), or to the millisecond.
std::string UtcText(std::chrono::system_clock::time_point at, bool milliseconds = false);

// What the report says of the run as a whole.
struct RunFacts {
  std::string program;      // the program that runs it ("fwbtool", "qrv750-line"), without its version
  std::string station;      // the station's name (StationName())
  std::vector<int> portsAsked;  // every port the operator asked for
  std::string file;         // as chosen
  int type = 0;             // 0 "M+C", 1 "BULK"
  int baud = 0;
  std::string inputSha256;  // of `file`, as the conversion read it
  std::string uploadFile;   // the block upload file sent (`file` itself, or converted from it)
  std::string fileSha256;   // of the block upload file sent
  std::string imageSum;     // of the block upload file sent; empty when none was made
  int blockCount = 0;
  std::chrono::system_clock::time_point started{};
  std::chrono::system_clock::time_point ended{};
};

// The line that opens each port's capture of this run: "run <started, UTC> file <file>".
std::string CaptureTitleOf(const RunFacts& facts);

// {"fwbtool_version", "program", "started", "ended", "host", "station", "file", "input_sha256",
// "upload_file", "file_sha256", "image_sum", "block_count", "upload_type", "baud", "ports_asked",
// "ports": [{"port", "unit", "device", "device_target", "started",
// "ended", "outcome", "blocks_sent", "block_count", "resends", "seconds", "upload_seconds",
// "texts", "errors"}, ...]}. A name ("file", "upload_file", a port's "device") must be had back
// exactly even when it is not UTF-8: it comes out with U+FFFD for the bytes that are not, and
// beside it come its bytes whole, in hexadecimal ("file_hex", ...). Texts are 8-bit and shown:
// bytes that are not UTF-8 come out as U+FFFD. The table of the report's fields in
// docs/command-line.md says what each one holds.
std::string ReportJson(const RunFacts& facts, const std::vector<PortResult>& results);

// Every port's result as far as it is known, kept by the port threads and read by whoever must
// write the report before they end (a second Ctrl-C).
class RunRecord {
public:
  // `units`: the unit on each port, in the order of `ports` (empty, or an empty one: none).
  explicit RunRecord(const std::vector<int>& ports, const std::vector<std::string>& units = {});
  // While the port runs: what it shows now, and the device it opened or tries to.
  void update(std::size_t index, int blocksSent, int blockCount, int resends, const std::string& lastText,
              const std::string& device);
  void finished(std::size_t index, PortResult result);
  // The finished ports' results; the others "interrupted" with what they showed last, from
  // their first update until now ("not opened" before it).
  std::vector<PortResult> known() const;

private:
  mutable std::mutex mutex_;
  std::vector<PortResult> results_;
  std::vector<bool> finished_;
  std::vector<std::chrono::steady_clock::time_point> began_;
};

}  // namespace qrv
