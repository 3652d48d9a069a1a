/*
 * Turns port results and JSON reports into LedgerLine records, writes them as CSV and reads them
 * back. AppendToLedger checks the header, takes the lock and adds the text CsvLine makes.
 * LedgerReader works in layers: fill() supplies bytes, record() splits them into fields and next()
 * checks the header and the values. LastCompleteFlashes searches ledgers through that reader.
 * kLedgerColumns gives the header and the field count to writer and reader alike, so a change of
 * columns makes existing ledgers fail the header check.
 */
#include "line/Ledger.h"

#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "line/Station.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/Version.h"
#include "platform/WriterLock.h"

namespace qrv {

namespace {

using Json = nlohmann::json;

// Text as the report shows it: UTF-8, U+FFFD for the bytes that are not.
std::string Utf8Shown(const std::string& text) {
  if (IsUtf8(text)) return text;
  // dump() replaces the bad bytes as it writes a JSON string; parsing that string again takes off
  // its quotes and escapes.
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// To the millisecond, whatever the locale: "12.500".
std::string SecondsText(double seconds) {
  char text[64];
  // 12.34567 becomes 12346 / 1000 and is written "12.346". A number too long for the buffer, such
  // as 1e70 in fixed form, gives an empty text.
  const double rounded = std::round(seconds * 1000.0) / 1000.0;
  const auto [end, error] = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, 3);
  return error == std::errc() ? std::string(text, end) : std::string();
}

bool Digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "2027-01-04T10:02:03Z", as UtcText writes it.
bool IsUtcSecond(std::string_view text) {
  // A '0' in the form stands for any digit, and the other characters must match exactly. The fixed
  // width is what lets two such times be compared as plain text.
  static constexpr std::string_view kForm = "0000-00-00T00:00:00Z";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != kForm[i]) return false;
  }
  return true;
}

bool IsPortNumber(std::string_view text) {
  // The order matters: Digits rules out an empty text before text[0] is read, and three digits at
  // most keep stoi in range. "0" and "007" fail on the leading zero, "256" on the last test.
  return Digits(text) && text.size() <= 3 && text[0] != '0' && std::stoi(std::string(text)) <= 255;
}

std::string HeaderText() {
  std::string header;
  for (std::string_view column : kLedgerColumns) {
    if (!header.empty()) header += ',';
    header += column;
  }
  return header;
}

const std::string kNoLedger = "not a ledger: its first line is not the header " + HeaderText();

// Opens the ledger for adding to, made when missing; an existing one must start with the header.
void OpenLedger(const std::string& path, BinaryFile& file) {
  file.open(path, BinaryFile::Mode::OwnFile);
  const std::int64_t size = file.size();
  if (size == 0) return;
  const std::string header = LedgerHeader();
  // With LF line ends the extra byte is the first of the next line, so a prefix test is enough;
  // with CRLF the header fills the buffer exactly and is compared whole. A header without its line
  // end matches neither.
  std::string start(header.size() + 1, '\0');  // room for the CR of a CRLF
  start.resize(file.read(start.data(), start.size()));
  if (start.starts_with(header) || start == HeaderText() + "\r\n") return;
  throw FileError(FileError("Not a ledger", path, 0),
                  "Its first line is not the ledger's header: choose another file, or move that one away");
}

}  // namespace

LedgerLine LedgerLineOf(const RunFacts& facts, const PortResult& result, const std::string& report) {
  LedgerLine line;
  // A port that never began ended with the run, as its report says.
  const auto never = std::chrono::system_clock::time_point{};
  // A default time_point, the clock's epoch, marks an end that was not set. The port's end is
  // preferred, then the run's, then the present moment.
  line[LedgerColumn::Ended] = UtcText(result.ended != never ? result.ended
                                      : facts.ended != never ? facts.ended
                                                             : std::chrono::system_clock::now());
  line[LedgerColumn::Station] = Utf8Shown(facts.station);
  line[LedgerColumn::Program] = facts.program + " " + kVersion;
  line[LedgerColumn::Port] = std::to_string(result.port);
  line[LedgerColumn::Device] = Utf8Shown(result.device);
  line[LedgerColumn::DeviceTarget] = Utf8Shown(result.deviceTarget);
  line[LedgerColumn::Unit] = Utf8Shown(result.unit);
  line[LedgerColumn::Outcome] = OutcomeText(result.outcome);
  line[LedgerColumn::BlocksSent] = std::to_string(result.blocksSent);
  line[LedgerColumn::BlockCount] = std::to_string(result.blockCount);
  line[LedgerColumn::Resends] = std::to_string(result.resends);
  line[LedgerColumn::Seconds] = SecondsText(result.seconds);
  line[LedgerColumn::File] = Utf8Shown(facts.file);
  line[LedgerColumn::InputSha256] = facts.inputSha256;
  line[LedgerColumn::FileSha256] = facts.fileSha256;
  line[LedgerColumn::ImageSum] = facts.imageSum;
  line[LedgerColumn::Report] = Utf8Shown(report);
  return line;
}

std::string LedgerHeader() { return HeaderText() + "\n"; }

std::string CsvLine(const LedgerLine& line) {
  std::string csv;
  for (std::size_t i = 0; i < line.fields.size(); ++i) {
    const std::string& field = line.fields[i];
    if (i > 0) csv += ',';
    // Just the fields that need quotes get them: a"b,c is written as "a""b,c", while a plain field
    // goes in unchanged.
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
      csv += field;
      continue;
    }
    csv += '"';
    for (char c : field) {
      if (c == '"') csv += '"';
      csv += c;
    }
    csv += '"';
  }
  return csv + "\n";
}

std::string LineLedgerName(const std::string& station, std::chrono::system_clock::time_point at) {
  // The first ten characters of the UTC text are the date, so the file changes at midnight UTC,
  // not at local midnight.
  return "ledger-" + StationInFileName(station) + "-" + UtcText(at).substr(0, 10) + ".csv";
}

void PrepareLedger(const std::string& path) {
  BinaryFile file;
  OpenLedger(path, file);
  file.close();
}

void AppendToLedger(const std::string& path, const LedgerLine& line) {
  BinaryFile file;
  OpenLedger(path, file);
  // Stations sharing a folder, and the ports of one run, add their lines in turn.
  WriterLock lock;
  lock.AcquireWaiting(path, kLedgerLockPatience);
  // Measured under the lock: measured earlier, two writers could both see an empty file and both
  // write the header, or start at the same offset.
  const std::int64_t size = file.size();
  std::string bytes;
  if (size == 0) {
    bytes = LedgerHeader();
  } else {
    char last = '\n';
    file.seek(size - 1);
    file.read(&last, 1);
    // This closes the cut line, which then stands as a record of its own instead of running into
    // the new one.
    if (last != '\n') bytes = "\n";
  }
  bytes += CsvLine(line);
  try {
    // The old size is both where writing starts and what a failed write is cut back to: in a
    // ledger of 500 bytes the new text starts at offset 500, and a failure leaves 500 bytes.
    file.seek(size);
    file.write(bytes.data(), bytes.size());
    file.sync();
  } catch (const FileError&) {
    // What went in of a line that did not go in whole comes out again.
    try {
      file.truncate(size);
    } catch (const FileError&) {
      // The write's failure is the one to say.
    }
    throw;
  }
  // Closed while the lock is still held; left to the destructors, lock, declared later, would go
  // before file.
  file.close();
}

LedgerReader::LedgerReader(const std::string& path) : buffer_(64 * 1024) { file_.open(path, BinaryFile::Mode::Read); }

// True while a byte is waiting at begin_. The buffer is refilled only when it is used up, and eof_
// stays set, so no read follows the end of the file.
bool LedgerReader::fill() {
  if (begin_ < end_) return true;
  if (eof_) return false;
  begin_ = 0;
  end_ = file_.read(buffer_.data(), buffer_.size());
  if (end_ == 0) eof_ = true;
  return end_ > 0;
}

// One record into `fields`; false at the end of the file. A record that breaks the rules sets
// `fault`, and the rest of its line is passed over.
bool LedgerReader::record(std::vector<std::string>& fields, std::string& fault) {
  fields.clear();
  fault.clear();
  // The cast keeps a 0xFF byte at 255, apart from the -1 that means the end.
  auto get = [this]() -> int { return fill() ? static_cast<unsigned char>(buffer_[begin_++]) : -1; };
  // Peeking may refill the buffer, which does no harm as the byte before it has been taken
  // already. A doubled quote or a CRLF split between two reads is therefore still seen as a pair.
  auto peek = [this]() -> int { return fill() ? static_cast<unsigned char>(buffer_[begin_]) : -1; };
  auto skipLine = [&] {
    for (int c = get(); c != -1; c = get()) {
      if (c == '\n') {
        ++line_;
        return;
      }
    }
  };
  // Blank lines are no records.
  for (;;) {
    const int c = peek();
    if (c == -1) return false;
    if (c == '\n') {
      get();
      ++line_;
    } else if (c == '\r') {
      get();
    } else {
      break;
    }
  }
  // Set after the blank lines and before any line end inside quotes moves line_ on, so a fault is
  // reported where its record starts.
  recordLine_ = line_;
  std::string field;
  std::size_t bytes = 0;
  // quoted: inside the quotes; closed: just after the closing one; begun: the field has a
  // character or an opening quote. All three are false at the start of each field.
  bool quoted = false, closed = false, begun = false;
  // Returns true because a broken record still counts as one; false is kept for the end of the
  // file.
  auto fail = [&](std::string why) {
    fault = std::move(why);
    skipLine();
    return true;
  };
  for (;;) {
    const int c = get();
    if (c == -1) {
      // Every line the ledger writes ends; one that does not was cut short, or is being written.
      return fail(quoted ? "a quoted field is not closed" : "the line has no line end (cut short?)");
    }
    // Without this limit, a quote that is not closed would gather the rest of the file in memory.
    if (++bytes > kMostLedgerLineBytes) {
      fault = "longer than " + std::to_string(kMostLedgerLineBytes) + " bytes";
      // When the byte over the limit is the LF itself, the line is already over, and skipping
      // would swallow the next one.
      if (c == '\n') ++line_;
      else skipLine();
      return true;
    }
    if (quoted) {
      // For "a""b" the middle pair adds one quote and the last quote closes the field, giving a"b.
      if (c == '"' && peek() == '"') {
        get();
        field += '"';
      } else if (c == '"') {
        quoted = false;
        closed = true;
      } else {
        if (c == '\n') ++line_;
        field += static_cast<char>(c);
      }
      continue;
    }
    // A CR not followed by LF is an ordinary character of the field.
    const bool lineEnd = c == '\n' || (c == '\r' && peek() == '\n');
    if (c == ',' || lineEnd) {
      fields.push_back(std::move(field));
      field.clear();
      closed = begun = false;
      if (!lineEnd) continue;
      if (c == '\r') get();
      ++line_;
      return true;
    }
    // After a closing quote only a comma or a line end may come: "ab"c is refused here, and ab"c
    // by the test below.
    if (closed) return fail("a character after the closing quote of field " + std::to_string(fields.size() + 1));
    if (c == '"') {
      if (begun) return fail("a quote inside unquoted field " + std::to_string(fields.size() + 1));
      quoted = begun = true;
      continue;
    }
    begun = true;
    field += static_cast<char>(c);
  }
}

LedgerReader::Read LedgerReader::next(LedgerLine& line, std::string& fault) {
  std::vector<std::string> fields;
  for (;;) {
    if (!record(fields, fault)) return Read::End;
    if (!headerSeen_) {
      headerSeen_ = true;
      // A byte order mark, as some editors put in front of a CSV file they save.
      if (!fields.empty() && fields[0].starts_with("\xEF\xBB\xBF")) fields[0].erase(0, 3);
      bool header = fault.empty() && fields.size() == kLedgerColumns.size();
      for (std::size_t i = 0; header && i < fields.size(); ++i) header = fields[i] == kLedgerColumns[i];
      if (header) continue;
      fault = kNoLedger;
      // Drops what is buffered and marks the end, so the next call returns End and this stays the
      // file's single finding.
      eof_ = true;
      begin_ = end_;
      return Read::Malformed;
    }
    if (!fault.empty()) return Read::Malformed;
    if (fields.size() != kLedgerColumns.size()) {
      fault = std::to_string(fields.size()) + " fields, not " + std::to_string(kLedgerColumns.size());
      return Read::Malformed;
    }
    if (!IsUtcSecond(fields[0])) {
      fault = "ended is not a UTC time such as 2027-01-04T10:02:03Z";
      return Read::Malformed;
    }
    if (!IsPortNumber(fields[static_cast<std::size_t>(LedgerColumn::Port)])) {
      fault = "port is not a number from 1 to 255";
      return Read::Malformed;
    }
    // The caller's line is changed only here, once every check has passed; a Malformed result
    // leaves it as it was.
    for (std::size_t i = 0; i < fields.size(); ++i) line.fields[i] = std::move(fields[i]);
    return Read::Line;
  }
}

std::optional<std::vector<LedgerLine>> LedgerLinesOfReport(const std::string& json, const std::string& report,
                                                           std::string& fault, bool* isReport) {
  if (isReport) *isReport = false;
  const Json doc = Json::parse(json, nullptr, false);
  if (doc.is_discarded()) {
    fault = "not JSON";
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("ports") || !doc["ports"].is_array() || !doc.contains("station") ||
      !doc["station"].is_string() || !doc.contains("ended") || !doc["ended"].is_string()) {
    fault = "not a report (no station, end or ports)";
    return std::nullopt;
  }
  if (isReport) *isReport = true;
  // A missing key, null, a boolean, an array or an object gives an empty text. Integers stay whole
  // (3 is "3"), other numbers get three decimals (12.5 is "12.500").
  auto text = [](const Json& object, const char* key) -> std::string {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_number()) return SecondsText(it->get<double>());
    return {};
  };
  std::string program = text(doc, "program");
  if (program.empty() && doc.contains("fwbtool_version")) program = "fwbtool " + text(doc, "fwbtool_version");
  std::vector<LedgerLine> lines;
  for (const Json& port : doc["ports"]) {
    const std::size_t index = lines.size();
    if (!port.is_object() || !port.contains("port") || !port["port"].is_number_integer() ||
        !port.contains("outcome") || !port["outcome"].is_string()) {
      // One bad port gives up the whole report, with the lines already built, so a caller does not
      // get part of a run.
      fault = "ports[" + std::to_string(index) + "] is no port (no port number or outcome)";
      return std::nullopt;
    }
    LedgerLine line;
    // A port that never began ended with the run.
    line[LedgerColumn::Ended] = text(port, "ended").empty() ? text(doc, "ended") : text(port, "ended");
    line[LedgerColumn::Station] = text(doc, "station");
    line[LedgerColumn::Program] = program;
    line[LedgerColumn::Port] = text(port, "port");
    line[LedgerColumn::Device] = text(port, "device");
    line[LedgerColumn::DeviceTarget] = text(port, "device_target");
    line[LedgerColumn::Unit] = text(port, "unit");
    line[LedgerColumn::Outcome] = text(port, "outcome");
    line[LedgerColumn::BlocksSent] = text(port, "blocks_sent");
    line[LedgerColumn::BlockCount] = text(port, "block_count");
    line[LedgerColumn::Resends] = text(port, "resends");
    const auto seconds = port.find("seconds");
    // Not through text(), which would write a whole number of seconds as "12" where the ledger has
    // "12.000".
    line[LedgerColumn::Seconds] = seconds != port.end() && seconds->is_number() ? SecondsText(seconds->get<double>()) : "";
    line[LedgerColumn::File] = text(doc, "file");
    line[LedgerColumn::InputSha256] = text(doc, "input_sha256");
    line[LedgerColumn::FileSha256] = text(doc, "file_sha256");
    line[LedgerColumn::ImageSum] = text(doc, "image_sum");
    line[LedgerColumn::Report] = report;
    // The same two tests LedgerReader::next makes, so these lines pass them when read back from a
    // ledger.
    if (!IsUtcSecond(line[LedgerColumn::Ended]) || !IsPortNumber(line[LedgerColumn::Port])) {
      fault = "ports[" + std::to_string(index) + "] has no port from 1 to 255 or no UTC end";
      return std::nullopt;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<LedgerLine> LastCompleteFlash(const std::vector<std::string>& ledgers, const std::string& unit,
                                            const std::string& fileSha256) {
  return LastCompleteFlashes(ledgers, {unit}, fileSha256).front();
}

std::vector<std::optional<LedgerLine>> LastCompleteFlashes(const std::vector<std::string>& ledgers,
                                                           const std::vector<std::string>& units,
                                                           const std::string& fileSha256) {
  std::vector<std::optional<LedgerLine>> last(units.size());
  // Lines without a unit say nothing of any unit.
  std::map<std::string, std::vector<std::size_t>> asked;
  // Keeps every position at which a unit was asked for: {"A", "", "A"} gives A the positions 0 and
  // 2, and position 1 stays without a line.
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (!units[i].empty()) asked[units[i]].push_back(i);
  }
  if (asked.empty()) return last;
  const std::string complete = OutcomeText(Outcome::Complete);
  for (const std::string& path : ledgers) {
    if (!FileExists(path)) continue;
    LedgerReader reader(path);
    LedgerLine line;
    std::string fault;
    for (LedgerReader::Read read; (read = reader.next(line, fault)) != LedgerReader::Read::End;) {
      if (read != LedgerReader::Read::Line || line[LedgerColumn::FileSha256] != fileSha256 ||
          line[LedgerColumn::Outcome] != complete)
        continue;
      const auto unit = asked.find(line[LedgerColumn::Unit]);
      if (unit == asked.end()) continue;
      for (std::size_t i : unit->second) {
        // Times of this fixed UTC form sort as text. On equal seconds the line read later wins, so
        // the order of the ledgers decides a tie between files.
        if (!last[i] || line[LedgerColumn::Ended] >= (*last[i])[LedgerColumn::Ended]) last[i] = line;
      }
    }
  }
  return last;
}

std::string FlashedAlreadyText(const LedgerLine& line) {
  const std::string& ended = line[LedgerColumn::Ended];
  // From "2027-01-04T10:02:03Z" this takes "2027-01-04" and, from position 11, "10:02". The line
  // must have its end filled in: substr throws when the text is shorter than 11 characters.
  return line[LedgerColumn::Unit] + " was flashed with this firmware at " + ended.substr(0, 10) + " " +
         ended.substr(11, 5) + " UTC on " + line[LedgerColumn::Station];
}

}  // namespace qrv
