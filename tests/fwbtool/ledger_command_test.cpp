// fwbtool ledger run as a program over the reports and ledgers of two stations, as a supervisor
// collects them, and its CSV taken into SQLite.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../convert/CommandSupport.h"
#include "line/Ledger.h"
#include "line/PortUpload.h"
#include "line/UploadReport.h"

using namespace qrv;
using convert_test::CommandResult;
using convert_test::HaveTool;
using convert_test::RunCommand;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::chrono::system_clock::time_point At(int day, int hour, int minute, int second) {
  using namespace std::chrono;
  return sys_days(year(2027) / January / day) + hours(hour) + minutes(minute) + seconds(second);
}

struct Port {
  int port;
  std::string unit;
  Outcome outcome;
  std::chrono::system_clock::time_point ended;
};

class FwbtoolLedger : public ::testing::Test {
protected:
  TempDir dir;

  CommandResult Tool(const std::string& args) {
    return RunCommand(dir, "cd " + dir.path.string() + " && " + testsupport::BinPath("fwbtool") + " ledger " + args);
  }

  static RunFacts Facts(const std::string& station, std::chrono::system_clock::time_point ended) {
    RunFacts facts;
    facts.program = "qrv750-line";
    facts.station = station;
    facts.portsAsked = {1, 2};
    facts.file = "fw.hex";
    facts.baud = 38400;
    facts.inputSha256 = std::string(64, 'a');
    facts.uploadFile = "fw.FWB";
    facts.fileSha256 = std::string(64, 'b');
    facts.imageSum = "1A2B";
    facts.blockCount = 12;
    facts.started = ended - std::chrono::minutes(3);
    facts.ended = ended;
    return facts;
  }

  static std::vector<PortResult> Results(const std::vector<Port>& ports) {
    std::vector<PortResult> results;
    for (const Port& p : ports) {
      PortResult r;
      r.port = p.port;
      r.device = "/dosdevices/com" + std::to_string(p.port);
      r.deviceTarget = "/dev/serial/by-id/usb-A" + std::to_string(p.port);
      r.unit = p.unit;
      r.outcome = p.outcome;
      r.started = p.ended - std::chrono::minutes(2);
      r.ended = p.ended;
      r.blocksSent = r.blockCount = 12;
      r.seconds = 120.25;
      results.push_back(r);
    }
    return results;
  }

  // One run of a station: its report (when `report` names one) and the lines of its first
  // `inLedger` ports (all of them unless given) in the ledger `ledger` (when it names one); the
  // lines the merge is to print for it.
  std::vector<std::string> Run(const std::string& station, const std::string& report, const std::string& ledger,
                               const std::vector<Port>& ports, std::size_t inLedger = 255) {
    const RunFacts facts = Facts(station, ports.back().ended);
    const std::vector<PortResult> results = Results(ports);
    const std::string reportName = std::filesystem::path(report).filename().string();
    if (!report.empty()) {
      std::filesystem::create_directories((dir.path / report).parent_path());
      WriteFile(dir / report, ReportJson(facts, results));
    }
    std::vector<std::string> lines;
    for (const PortResult& r : results) {
      const LedgerLine line = LedgerLineOf(facts, r, reportName);
      if (!ledger.empty() && lines.size() < inLedger) {
        std::filesystem::create_directories((dir.path / ledger).parent_path());
        AppendToLedger(dir / ledger, line);
      }
      lines.push_back(CsvLine(line));
    }
    return lines;
  }

  // Two stations' day: bench1 keeps ledgers and reports, bench3's ledger has one port of its report.
  struct Day {
    std::vector<std::string> bench1Yesterday, bench1Morning, bench1Noon, bench3;
  };
  Day TwoStations() {
    Day day;
    day.bench1Yesterday = Run("Bench 1", "", "bench1/ledger-Bench_1-2027-01-03.csv",
                              {{1, "U-0009", Outcome::Complete, At(3, 23, 59, 59)}});
    day.bench1Morning = Run("Bench 1", "bench1/line-Bench_1-2027-01-04T10-00-00Z.json",
                            "bench1/ledger-Bench_1-2027-01-04.csv",
                            {{1, "U-0001", Outcome::Complete, At(4, 10, 2, 3)},
                             {2, "U-0002", Outcome::Failed, At(4, 10, 2, 5)}});
    // No report: the ledger alone knows of it.
    day.bench1Noon = Run("Bench 1", "", "bench1/ledger-Bench_1-2027-01-04.csv",
                         {{1, "U-0003", Outcome::Complete, At(4, 12, 0, 0)}});
    day.bench3 = Run("Bench 3", "bench3/reports/line-Bench_3-2027-01-04T00-00-00Z.json",
                     "bench3/reports/ledger-Bench_3-2027-01-04.csv",
                     {{7, "U-0001", Outcome::Complete, At(4, 0, 0, 0)}, {12, "", Outcome::NotOpened, At(4, 0, 0, 0)}}, 1);
    return day;
  }
};

std::string Joined(const std::vector<std::vector<std::string>>& parts) {
  std::string text = LedgerHeader();
  for (const auto& part : parts) {
    for (const std::string& line : part) text += line;
  }
  return text;
}

TEST_F(FwbtoolLedger, TwoStationsReportsAndLedgersGiveEachPortsEndOnceByItsEnd) {
  const Day day = TwoStations();
  // bench3's ledger line is in its report too, and bench1's morning in both; a ledger named
  // beside its folder is read once.
  const CommandResult r = Tool("bench1 bench3 bench1/ledger-Bench_1-2027-01-04.csv");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Ports that ended in the same second: by station, report, then port (7 before 12).
  EXPECT_EQ(r.out, Joined({day.bench1Yesterday, day.bench3, day.bench1Morning, day.bench1Noon}));
}

TEST_F(FwbtoolLedger, UnitAndSinceChooseTheLines) {
  const Day day = TwoStations();
  struct Case {
    std::string args;
    std::vector<std::vector<std::string>> lines;
  };
  const std::vector<Case> cases = {
      {"--unit U-0001 bench1 bench3", {{day.bench3[0]}, {day.bench1Morning[0]}}},
      // The day is UTC and inclusive: a second before midnight is the day before.
      {"--since 2027-01-04 bench1", {day.bench1Morning, day.bench1Noon}},
      {"--since 2027-01-03 --unit U-0009 bench1", {day.bench1Yesterday}},
      {"--unit U-0009 --since 2027-01-04 bench1", {}},
      {"--since 2027-01-05 bench1 bench3", {}},
  };
  for (const Case& c : cases) {
    const CommandResult r = Tool(c.args);
    EXPECT_EQ(r.status, 0) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, Joined(c.lines)) << c.args;
  }
}

TEST_F(FwbtoolLedger, AFileThatIsNoLedgerOrReportIsSaidOnceAndTheRestPrinted) {
  const Day day = TwoStations();
  const std::string good = day.bench1Noon[0];
  std::filesystem::create_directories(dir.path / "odd");
  WriteFile(dir / "odd/broken.csv", LedgerHeader() + "a,b\n" + good + "2027-01-04,x\n" + "c\n");
  WriteFile(dir / "odd/settings.json", "{\"choice\": 1}\n");
  WriteFile(dir / "odd/notes.txt", "not looked at\n");
  ASSERT_EQ(::mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
  const CommandResult r = Tool("odd bench1/line-Bench_1-2027-01-04T10-00-00Z.json missing.csv pipe.csv");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "fwbtool: odd/broken.csv:2: 2 fields, not 17; 2 more lines of it are no ledger lines\n"
            "fwbtool: skipped odd/settings.json: not a report (no station, end or ports)\n"
            "fwbtool: File not found: missing.csv\n"
            "fwbtool: pipe.csv: not a file (a ledger or report file, or a folder)\n");
  EXPECT_EQ(r.out, Joined({day.bench1Morning, {good}}));
}

// Beside the reports a folder may hold the empty report of a run still going (it holds the name
// so) and another program's JSON file: each is left out with one line naming it and why, and the
// merge of the rest is whole, exit status 0, whether the folder or the file is given.
TEST_F(FwbtoolLedger, AnEmptyReportOrAnotherProgramsJsonIsSkippedAndSaid) {
  TwoStations();
  const std::string before = Tool("bench1").out;
  WriteFile(dir / "bench1/line-Bench_1-2027-01-04T11-00-00Z.json", "");
  WriteFile(dir / "bench1/settings.json", "{\"choice\": 1}\n");
  WriteFile(dir / "bench1/notes.JSON", "a note, not JSON\n");
  const CommandResult folder = Tool("bench1");
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_EQ(folder.err,
            "fwbtool: skipped bench1/line-Bench_1-2027-01-04T11-00-00Z.json: empty (a run still going holds its "
            "report's name so)\n"
            "fwbtool: skipped bench1/notes.JSON: not JSON\n"
            "fwbtool: skipped bench1/settings.json: not a report (no station, end or ports)\n");
  EXPECT_EQ(folder.out, before);
  const CommandResult named = Tool("bench1/line-Bench_1-2027-01-04T11-00-00Z.json");
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, LedgerHeader());
  EXPECT_THAT(named.err, ::testing::StartsWith("fwbtool: skipped bench1/line-Bench_1-2027-01-04T11-00-00Z.json: empty"));
}

TEST_F(FwbtoolLedger, AWrongOptionIsOneLineAndStatus2) {
  struct Case {
    std::string args, says;
  };
  const std::vector<Case> cases = {
      {"-- ", "no ledger or report given: name the files or folders to merge"},
      {"--since 2027-1-4 .", "--since needs a date YYYY-MM-DD (UTC), not 2027-1-4"},
      {"--since 2027-02-29 .", "--since needs a date YYYY-MM-DD (UTC), not 2027-02-29"},
      {". --unit", "--unit needs a value"},
      {"--unit '' .", "--unit needs a value, not an empty one"},
      {"--unit A --unit B .", "--unit given twice"},
      {"--station B .", "unknown option --station"},
  };
  for (const Case& c : cases) {
    const CommandResult r = Tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, "fwbtool: " + c.says + "; see 'fwbtool ledger --help'\n") << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // A unit number that starts with a minus is a value, and a path after -- a path.
  TwoStations();
  EXPECT_EQ(Tool("--unit -0042 -- bench1").status, 0);
  const CommandResult help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, ::testing::HasSubstr("--since DATE"));
}

TEST_F(FwbtoolLedger, TheMergedLedgerLoadsIntoSqlite) {
  if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed (scripts/setup installs it)";
  TwoStations();
  // Names with a comma and a quote go through whole.
  Run("Bench \"4\", east", "", "bench4/ledger.csv", {{3, "U,0042", Outcome::Complete, At(4, 9, 0, 0)}});
  const CommandResult merged = Tool("bench1 bench3 bench4");
  ASSERT_EQ(merged.status, 0) << merged.err;
  WriteFile(dir / "line.csv", merged.out);
  const CommandResult r = RunCommand(
      dir, "cd " + dir.path.string() +
               " && sqlite3 line.db \".import --csv line.csv ports\" && sqlite3 -separator '|' line.db "
               "\"SELECT count(*) FROM ports; "
               "SELECT unit, station, ended FROM ports WHERE outcome = 'complete' AND unit = 'U-0001' "
               "ORDER BY ended DESC LIMIT 1; "
               "SELECT station FROM ports WHERE unit = 'U,0042'; "
               "SELECT count(*) FROM ports WHERE unit = '';\"");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "7\n"
            "U-0001|Bench 1|2027-01-04T10:02:03Z\n"
            "Bench \"4\", east\n"
            "1\n");
}

}  // namespace
