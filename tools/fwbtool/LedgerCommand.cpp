// fwbtool ledger: one CSV ledger of many stations' ledgers and reports, for a supervisor who
// collects them, or a database that takes them in.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "Options.h"
#include "line/Ledger.h"
#include "platform/AsciiText.h"
#include "platform/BinaryFile.h"
#include "platform/FileError.h"
#include "platform/Paths.h"

namespace fwbtool {

using namespace qrv;

const char* const LedgerUsage =
    "  ledger [--unit SERIAL] [--since DATE] PATH...\n"
    "                    print one CSV ledger, the header first, of the ledgers\n"
    "                    and reports given: files, or folders whose .csv and .json\n"
    "                    files (in the folders within too) are read, many\n"
    "                    stations' at once; one line per port's end, sorted by\n"
    "                    when it ended. A port in a ledger and in a report (the\n"
    "                    same station, report, port and end) is printed once.\n"
    "                    --unit SERIAL  only the lines of that unit\n"
    "                    --since DATE  only the ports that ended on DATE or\n"
    "                    later (UTC, YYYY-MM-DD)\n"
    "                    A file, or a line of one, that is no ledger or report is\n"
    "                    said on standard error, one line a file, and the rest is\n"
    "                    printed; the exit status is then 1. An empty .json (the\n"
    "                    report of a run still going) or a .json that is no report\n"
    "                    is left out and said, and the exit status is not the\n"
    "                    worse for it. For example:\n"
    "                    fwbtool ledger /srv/line/reports > line.csv\n"
    "                    fwbtool ledger --unit U-0001 --since 2027-01-01 bench3/\n";

namespace {

// A report is a few hundred bytes a port: anything larger is no report, and is not read.
constexpr std::int64_t kMostReportBytes = 8 * 1024 * 1024;

int UsageError(const std::string& text) { return fwbtool::UsageError("ledger", text); }

bool IsDate(const std::string& text) {
  static constexpr std::string_view kForm = "0000-00-00";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != kForm[i]) return false;
  }
  const std::chrono::year_month_day day{std::chrono::year(std::stoi(text.substr(0, 4))),
                                        std::chrono::month(static_cast<unsigned>(std::stoi(text.substr(5, 2)))),
                                        std::chrono::day(static_cast<unsigned>(std::stoi(text.substr(8, 2))))};
  return day.ok();
}

class Merge {
public:
  Merge(std::string unit, std::string since) : unit_(std::move(unit)), since_(std::move(since)) {}

  // Every file of PATH: a file itself, or a folder's ledgers and reports.
  void add(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path at = Utf8Path(path);
    if (!fs::is_directory(at, error)) {
      if (!fs::exists(at, error)) return fault(FileError::fromErrno(ENOENT, path).what());
      // A pipe would be read up by the look at its start, and one with no writer never opens.
      if (!fs::is_regular_file(at, error)) return fault(path + ": not a file (a ledger or report file, or a folder)");
      return addFile(path, Kind::AsItLooks);
    }
    std::vector<fs::path> files;
    fs::recursive_directory_iterator walk(at, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      if (!walk->is_regular_file(error)) continue;
      const std::string extension = AsciiUpper(Utf8Name(walk->path().extension()));
      if (extension == ".CSV" || extension == ".JSON") files.push_back(walk->path());
    }
    if (error) fault(path + ": " + error.message());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
      addFile(Utf8Name(file), AsciiUpper(Utf8Name(file.extension())) == ".JSON" ? Kind::Report : Kind::Ledger);
  }

  // The header and the lines, each port's end once, by when it ended.
  void print() {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    Print(stdout, LedgerHeader());
    const std::string* last = nullptr;
    for (const Entry& e : entries_) {
      if (last && *last == e.key) continue;
      last = &e.key;
      Print(stdout, e.csv);
    }
    std::fflush(stdout);
  }

  bool faulty() const { return faulty_; }

private:
  struct Entry {
    std::string key;  // when it ended, then the port's identity: station, report, port
    std::size_t order;  // ledgers' lines before reports', each in the order read
    std::string csv;
  };

  // A report is a JSON object; anything else given by name is taken for a ledger.
  static bool LooksLikeReport(const std::string& path) {
    BinaryFile file;
    file.open(path, BinaryFile::Mode::Read);
    char start[64];
    const std::size_t n = file.read(start, sizeof start);
    for (std::size_t i = 0; i < n; ++i) {
      if (start[i] == '{') return true;
      if (start[i] != ' ' && start[i] != '\t' && start[i] != '\r' && start[i] != '\n') return false;
    }
    return false;
  }

  enum class Kind { Ledger, Report, AsItLooks };

  void addFile(const std::string& path, Kind kind) {
    try {
      // A report's name says so even while it is still empty.
      const bool named = AsciiUpper(Utf8Name(Utf8Path(path).extension())) == ".JSON";
      if (kind == Kind::Report || (kind == Kind::AsItLooks && (named || LooksLikeReport(path)))) addReport(path);
      else addLedger(path);
    } catch (const FileError& e) {
      fault(e.what());
    }
  }

  void addLedger(const std::string& path) {
    LedgerReader reader(path);
    LedgerLine line;
    std::string why, first;
    long firstLine = 0, others = 0;
    for (LedgerReader::Read read; (read = reader.next(line, why)) != LedgerReader::Read::End;) {
      if (read == LedgerReader::Read::Line) {
        take(line, false);
      } else if (first.empty()) {
        first = why;
        firstLine = reader.lineNumber();
      } else {
        ++others;
      }
    }
    if (first.empty()) return;
    std::string text = path + ":" + std::to_string(firstLine) + ": " + first;
    if (others == 1) text += "; 1 more line of it is no ledger line";
    if (others > 1) text += "; " + std::to_string(others) + " more lines of it are no ledger lines";
    fault(text);
  }

  void addReport(const std::string& path) {
    BinaryFile file;
    file.open(path, BinaryFile::Mode::Read);
    // A run that still goes on has made its report's file, empty, to hold the name.
    if (file.size() == 0) return skip(path, "empty (a run still going holds its report's name so)");
    if (file.size() > kMostReportBytes) return fault(path + ": larger than any report, not read");
    std::string json(static_cast<std::size_t>(file.size()), '\0');
    json.resize(file.read(json.data(), json.size()));
    std::string why;
    bool isReport = false;
    const auto lines = LedgerLinesOfReport(json, LeafOf(path), why, &isReport);
    if (!lines && !isReport) return skip(path, why);
    if (!lines) return fault(path + ": " + why);
    for (const LedgerLine& line : *lines) take(line, true);
  }

  void take(const LedgerLine& line, bool fromReport) {
    if (!unit_.empty() && line[LedgerColumn::Unit] != unit_) return;
    if (!since_.empty() && line[LedgerColumn::Ended].compare(0, since_.size(), since_) < 0) return;
    std::string port = line[LedgerColumn::Port];
    port.insert(0, 3 - std::min<std::size_t>(3, port.size()), '0');  // 7 before 12
    const std::string key = line[LedgerColumn::Ended] + '\x1f' + line[LedgerColumn::Station] + '\x1f' +
                            line[LedgerColumn::Report] + '\x1f' + port;
    entries_.push_back({key, (fromReport ? std::size_t{1} << 40 : 0) + entries_.size(), CsvLine(line)});
  }

  void fault(const std::string& text) {
    ReportError(text);
    faulty_ = true;
  }

  // Another program's file beside the reports, or one still to be written: left out, said, and
  // the merge is not the worse for it.
  static void skip(const std::string& path, const std::string& why) { ReportError("skipped " + path + ": " + why); }

  std::string unit_, since_;
  std::vector<Entry> entries_;
  bool faulty_ = false;
};

}  // namespace

int RunLedger(const Args& args) {
  static const std::vector<Option> options = {{.name = "--unit", .once = true}, {.name = "--since", .once = true}};
  const CommandLine line =
      ReadCommandLine("ledger", args, options, "fwbtool ledger [--unit SERIAL] [--since DATE] PATH...");
  if (line.exit) return *line.exit;
  const std::string unit = line.value("--unit");
  const std::string since = line.value("--since");
  const std::vector<std::string>& paths = line.operands;
  if (!since.empty() && !IsDate(since)) return UsageError("--since needs a date YYYY-MM-DD (UTC), not " + since);
  if (paths.empty()) return UsageError("no ledger or report given: name the files or folders to merge");
  Merge merge(unit, since);
  for (const std::string& path : paths) merge.add(path);
  merge.print();
  return merge.faulty() ? ExitFailed : ExitOk;
}

}  // namespace fwbtool
