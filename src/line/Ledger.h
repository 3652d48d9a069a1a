#pragma once
// The ledger of a line: one CSV line for each port's end (when, which station, which unit, how
// it ended, which firmware). Stations sharing a folder may add to the same file at the same
// moment. It is read back to merge many stations' ledgers and reports, and to find whether a
// unit has had a firmware already.
// Failures: a FileError when a file cannot be made, read or written. A line that is no ledger
// line is a finding, said with its line number, and the rest is read on.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/UploadReport.h"
#include "platform/BinaryFile.h"

namespace qrv {

// The columns, in their order; the header line is their names joined by commas.
inline constexpr std::array<std::string_view, 17> kLedgerColumns = {
    "ended",   "station",      "program",    "port",        "device",      "device_target",
    "unit",    "outcome",      "blocks_sent", "block_count", "resends",     "seconds",
    "file",    "input_sha256", "file_sha256", "image_sum",   "report"};
enum class LedgerColumn : std::size_t {
  Ended, Station, Program, Port, Device, DeviceTarget, Unit, Outcome, BlocksSent, BlockCount, Resends, Seconds,
  File, InputSha256, FileSha256, ImageSum, Report
};

// One port's end: each column's text as the ledger holds it. A column with nothing to say (no
// unit, no link, no report) is empty. Names are UTF-8, with U+FFFD for bytes that are not, as the
// report shows them; times are the report's (UTC, to the second), seconds to the millisecond.
struct LedgerLine {
  std::array<std::string, kLedgerColumns.size()> fields;
  std::string& operator[](LedgerColumn column) { return fields[static_cast<std::size_t>(column)]; }
  const std::string& operator[](LedgerColumn column) const { return fields[static_cast<std::size_t>(column)]; }
  bool operator==(const LedgerLine&) const = default;
};

// The line of `result`'s end in the run `facts` says; `report` is the name of the run's report
// file, without its folder (empty: no report).
LedgerLine LedgerLineOf(const RunFacts& facts, const PortResult& result, const std::string& report);

// "ended,station,...,report\n".
std::string LedgerHeader();
// The line as CSV, ending in "\n": a field with a comma, a double quote, a CR or an LF is put in
// double quotes, its double quotes doubled (RFC 4180). A field that starts with = + - @ is kept
// as it is: the ledger is data (a unit number "-0042" is that number), not a sheet to open.
std::string CsvLine(const LedgerLine& line);

// The ledger of a line station for the day of `at` (UTC), in its reports folder:
// "ledger-bench3-2027-01-04.csv" (the station as StationInFileName has it).
std::string LineLedgerName(const std::string& station, std::chrono::system_clock::time_point at);

// How long a ledger that another writer holds is waited for before the line is given up.
inline constexpr std::chrono::milliseconds kLedgerLockPatience{10000};

// Makes the ledger at `path` when it is missing (empty: the header comes with its first line)
// and proves that this program may add to it: a link there, another user's file or anything but
// a regular file is refused. For a run, before any port opens, so that a ledger that cannot be
// written is known before the upload and not after it.
void PrepareLedger(const std::string& path);

// Adds `line` to the ledger at `path` (PrepareLedger's rules), the header line first when the
// file is empty. Under the ledger's lock (waited for up to kLedgerLockPatience), the bytes go in
// one write and are on the disk when this returns; a write that fails takes back what it wrote,
// so that the ledger never holds a part of a line. A last line that a crash cut short gets its
// line end first, so that this line stays whole.
void AppendToLedger(const std::string& path, const LedgerLine& line);

// At most this many bytes make one line of a ledger (a longer one is a finding, not read).
inline constexpr std::size_t kMostLedgerLineBytes = 64 * 1024;

// A ledger read line by line in bounded memory. Lines end in LF or CRLF; a quoted field may
// hold line ends of its own.
class LedgerReader {
public:
  // Raises FileError when the file cannot be opened.
  explicit LedgerReader(const std::string& path);

  enum class Read { Line, Malformed, End };
  // The next line into `line`. Malformed: `fault` says why (its line is lineNumber()), and the
  // next call goes on after it; a file whose first line is not the header is one finding, and
  // nothing of it is read. Raises FileError when the file cannot be read.
  Read next(LedgerLine& line, std::string& fault);
  // The line of the file, from 1, on which the last line read began.
  long lineNumber() const { return recordLine_; }

private:
  bool fill();
  bool record(std::vector<std::string>& fields, std::string& fault);

  BinaryFile file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  bool headerSeen_ = false;
  long line_ = 1;        // the line the next byte is on
  long recordLine_ = 0;  // the line the last record began on
};

// The lines of a report's ports (ReportJson), as its ledger holds them; `report` is the report
// file's name. Nothing when `json` is no report, with `fault` saying why; `isReport`, when given,
// says whether it is a report at all (a JSON object with the station, the end and the ports)
// rather than a report with a port that is none.
std::optional<std::vector<LedgerLine>> LedgerLinesOfReport(const std::string& json, const std::string& report,
                                                           std::string& fault, bool* isReport = nullptr);

// The last line, by its end, of the ledgers at `ledgers` on which `unit` completed an upload
// of the firmware `fileSha256`; nothing when none has one. A ledger that is missing has none;
// lines that are no ledger lines are passed over. Raises FileError when a ledger cannot be read.
std::optional<LedgerLine> LastCompleteFlash(const std::vector<std::string>& ledgers, const std::string& unit,
                                            const std::string& fileSha256);
// The same for several units at once, each ledger read once: the line of each of `units`, in
// their order.
std::vector<std::optional<LedgerLine>> LastCompleteFlashes(const std::vector<std::string>& ledgers,
                                                           const std::vector<std::string>& units,
                                                           const std::string& fileSha256);
// What refuses that unit: "U-0001 was flashed with this firmware at 2027-01-04 10:02 UTC on Bench 3".
std::string FlashedAlreadyText(const LedgerLine& line);

}  // namespace qrv
