// The ledger: its lines as a port's end gives them, CSV quoting and reading back, two processes
// adding to one ledger at once, a write that fails, and the look for an earlier flash of a unit.
#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "line/Ledger.h"
#include "line/PortUpload.h"
#include "line/UploadReport.h"
#include "platform/FileError.h"
#include "platform/Version.h"
#include "support/TestSupport.h"

using namespace qrv;
using namespace qrv::testsupport;
using ::testing::HasSubstr;

namespace {

// Times are built from UTC midnight, so the texts the tests expect don't depend on the machine's
// time zone. The day defaults to 4, which is the 2027-01-04 in the expected lines and ledger
// names.
std::chrono::system_clock::time_point At(int hour, int minute, int second, int day = 4) {
  using namespace std::chrono;
  return sys_days(year(2027) / January / day) + hours(hour) + minutes(minute) + seconds(second);
}

// The facts the cases start from. The comma in the file names makes the file field one that has to
// be quoted, so lines made from these facts carry a quoted field even where quoting is not the
// subject.
RunFacts Facts() {
  RunFacts facts;
  facts.program = "qrv750-line";
  facts.station = "Bench 3";
  facts.portsAsked = {1, 2};
  facts.file = "fw,v2.hex";
  facts.type = 0;
  facts.baud = 38400;
  facts.inputSha256 = std::string(64, 'a');
  facts.uploadFile = "fw,v2.FWB";
  facts.fileSha256 = std::string(64, 'b');
  facts.imageSum = "1A2B";
  facts.blockCount = 12;
  facts.started = At(10, 0, 0);
  // Differs from the port's own end in Result() (10:02:03), so an expected line shows which of the
  // two times was taken.
  facts.ended = At(10, 2, 30);
  return facts;
}

PortResult Result(int port, const std::string& unit, Outcome outcome = Outcome::Complete) {
  PortResult r;
  r.port = port;
  r.device = "/home/op/dosdevices/com" + std::to_string(port);
  r.deviceTarget = "/dev/serial/by-id/usb-FTDI_A" + std::to_string(port);
  r.unit = unit;
  r.started = At(10, 0, 1);
  r.ended = At(10, 2, 3);
  r.outcome = outcome;
  r.blocksSent = 12;
  r.blockCount = 12;
  r.resends = 1;
  // One digit more than the ledger keeps: the field reads 122.000.
  r.seconds = 122.0004;
  return r;
}

// Reads a ledger to its end, keeping good lines and faults apart. Each fault gets the reader's
// line number in front, as in "3: ...". Without `faults` they are dropped silently, so a test that
// cares about them must pass the vector.
std::vector<LedgerLine> ReadAll(const std::string& path, std::vector<std::string>* faults = nullptr) {
  LedgerReader reader(path);
  std::vector<LedgerLine> lines;
  LedgerLine line;
  std::string fault;
  // A fault doesn't end the loop; only End does. That lets the tests check that reading goes on
  // behind a bad line.
  for (LedgerReader::Read read; (read = reader.next(line, fault)) != LedgerReader::Read::End;) {
    if (read == LedgerReader::Read::Line) lines.push_back(line);
    else if (faults) faults->push_back(std::to_string(reader.lineNumber()) + ": " + fault);
  }
  return lines;
}

// Spelled out here instead of taken from LedgerHeader(), so that a column renamed, moved or added
// fails a test. There are 17 columns, and unit is the seventh; the fault texts expected below
// count on both.
const std::string kHeader =
    "ended,station,program,port,device,device_target,unit,outcome,blocks_sent,block_count,resends,seconds,file,"
    "input_sha256,file_sha256,image_sum,report\n";

}  // namespace

TEST(Ledger, ANewLedgerGetsTheHeaderThenOneLinePerPortsEnd) {
  TempDir dir;
  const std::string path = dir / "ledger-Bench_3-2027-01-04.csv";
  const RunFacts facts = Facts();
  AppendToLedger(path, LedgerLineOf(facts, Result(1, "U-0001"), "line-Bench_3-2027-01-04T10-00-00Z.json"));
  // The port with the most gaps: no unit, no device target and no report name each leave an empty
  // field between its commas. With no end of its own, its line carries the run's 10:02:30.
  PortResult none = Result(2, "", Outcome::NotOpened);
  none.deviceTarget.clear();
  none.started = none.ended = {};  // never began: it ended with the run
  AppendToLedger(path, LedgerLineOf(facts, none, ""));
  const std::string program = std::string("qrv750-line ") + kVersion;
  // The whole file is compared, so this also shows that the second append adds no second header.
  EXPECT_EQ(ReadFile(path),
            kHeader +
                "2027-01-04T10:02:03Z,Bench 3," + program +
                ",1,/home/op/dosdevices/com1,/dev/serial/by-id/usb-FTDI_A1,U-0001,complete,12,12,1,122.000,"
                "\"fw,v2.hex\"," + std::string(64, 'a') + "," + std::string(64, 'b') +
                ",1A2B,line-Bench_3-2027-01-04T10-00-00Z.json\n"
                "2027-01-04T10:02:30Z,Bench 3," + program + ",2,/home/op/dosdevices/com2,,,not opened,12,12,1,122.000,"
                "\"fw,v2.hex\"," + std::string(64, 'a') + "," + std::string(64, 'b') + ",1A2B,\n");
  // Ties the header written out above to the one the program gives to others.
  EXPECT_EQ(kHeader, LedgerHeader());
}

TEST(Ledger, FieldsAreQuotedAsCsvAndReadBackAsTheyWere) {
  struct Case {
    std::string field, csv;
  };
  const std::vector<Case> cases = {
      {"U-0001", "U-0001"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"crlf\r\n", "\"crlf\r\n\""},
      // Kept as they are: a unit number that starts with a minus is that number.
      {"=1+2", "=1+2"},
      {"-0042", "-0042"},
      {"+49", "+49"},
      {"@home", "@home"},
      {" padded ", " padded "},
      {"Prüfplatz 3", "Prüfplatz 3"},
  };
  TempDir dir;
  const std::string path = dir / "ledger.csv";
  for (const Case& c : cases) {
    const LedgerLine line = LedgerLineOf(Facts(), Result(1, c.field), "");
    // The unit's field as the table says, the line's others as they are.
    const std::string other = CsvLine(LedgerLineOf(Facts(), Result(1, "UNIT"), ""));
    // `at` is the comma before the placeholder. The text up to at + 1 keeps that comma, and at + 5
    // is the comma after the four letters of UNIT, so just the unit's field is swapped for the
    // expected CSV.
    const std::size_t at = other.find(",UNIT,");
    EXPECT_EQ(CsvLine(line), other.substr(0, at + 1) + c.csv + other.substr(at + 5)) << c.field;
    // All cases go into one ledger, so fields with line breaks and quotes stand between other
    // lines, and a reader that ended a line inside quotes would get the count or the later units
    // wrong.
    AppendToLedger(path, line);
  }
  std::vector<std::string> faults;
  const std::vector<LedgerLine> back = ReadAll(path, &faults);
  EXPECT_THAT(faults, ::testing::IsEmpty());
  ASSERT_EQ(back.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(back[i][LedgerColumn::Unit], cases[i].field);
}

TEST(Ledger, ALineThatIsNoLedgerLineIsSaidWithItsLineAndTheRestIsRead) {
  // Port 7 and unit U-7 are there to be found by the cases, which cut the line at ",7," and "U-7"
  // and put something wrong in their place. 256 is the first number past the highest port, 255.
  const std::string good = CsvLine(LedgerLineOf(Facts(), Result(7, "U-7"), "r.json"));
  struct Case {
    std::string bad;
    std::string fault;
  };
  const std::vector<Case> cases = {
      {"a,b,c\n", "3 fields, not 17"},
      {"2027-01-04 10:02:03," + good.substr(good.find(',') + 1), "ended is not a UTC time"},
      {good.substr(0, good.find(",7,")) + ",256," + good.substr(good.find(",7,") + 3), "port is not a number"},
      {good.substr(0, good.find("U-7")) + "U\"7" + good.substr(good.find("U-7") + 3), "a quote inside unquoted field 7"},
      {good.substr(0, good.find("U-7")) + "\"U\"7" + good.substr(good.find("U-7") + 3),
       "a character after the closing quote of field 7"},
      {std::string(kMostLedgerLineBytes + 10, 'x') + "\n", "longer than 65536 bytes"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "ledger.csv";
    // CRLF line ends and blank lines are taken too.
    WriteFile(path, kHeader + "\r\n" + good + c.bad + good.substr(0, good.size() - 1) + "\r\n");
    std::vector<std::string> faults;
    const std::vector<LedgerLine> lines = ReadAll(path, &faults);
    EXPECT_EQ(lines.size(), 2u) << c.fault;
    ASSERT_EQ(faults.size(), 1u) << c.fault;
    EXPECT_THAT(faults[0], ::testing::StartsWith("4: " + c.fault));
    // The count above is only expected, not asserted, so lines[1] may not exist here.
    if (lines.size() == 2) {
      EXPECT_EQ(lines[1][LedgerColumn::Unit], "U-7");
    }
  }
}

TEST(Ledger, AFileThatIsNoLedgerOrEndsInAHalfLineIsSaid) {
  TempDir dir;
  const std::string good = CsvLine(LedgerLineOf(Facts(), Result(1, "U-1"), ""));
  struct Case {
    std::string content;
    std::size_t lines;
    std::vector<std::string> faults;
  };
  // An empty file is no fault, since PrepareLedger() makes one. A wrong first line ends the
  // reading: the good line after it is not returned. A cut last line costs just itself, and the
  // line before it is still read.
  const std::vector<Case> cases = {
      {"", 0, {}},
      {"\xEF\xBB\xBF" + kHeader + good, 1, {}},  // saved by an editor that marks UTF-8
      {"{\"ports\": []}\n" + good, 0, {"1: not a ledger: its first line is not the header ended,station,"}},
      {kHeader + good + good.substr(0, 30), 1, {"3: the line has no line end (cut short?)"}},
      {kHeader + good + "\"open", 1, {"3: a quoted field is not closed"}},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "l.csv", c.content);
    std::vector<std::string> faults;
    EXPECT_EQ(ReadAll(dir / "l.csv", &faults).size(), c.lines) << c.content;
    // Asserted, because the loop below indexes both lists with the same i.
    ASSERT_EQ(faults.size(), c.faults.size()) << c.content;
    for (std::size_t i = 0; i < faults.size(); ++i) EXPECT_THAT(faults[i], ::testing::StartsWith(c.faults[i]));
  }
}

TEST(Ledger, OnlyALedgerOfTheUsersOwnIsAddedTo) {
  TempDir dir;
  const LedgerLine line = LedgerLineOf(Facts(), Result(1, "U-1"), "");
  // Made empty when missing: its header comes with its first line.
  PrepareLedger(dir / "new.csv");
  EXPECT_EQ(ReadFile(dir / "new.csv"), "");
  WriteFile(dir / "report.json", "{\"ports\": []}\n");
  EXPECT_THAT([&] { AppendToLedger(dir / "report.json", line); },
              ::testing::ThrowsMessage<FileError>(HasSubstr("Not a ledger: " + dir / "report.json")));
  // The refusal has to come before anything is written: someone else's file named by mistake stays
  // as it was, byte for byte.
  EXPECT_EQ(ReadFile(dir / "report.json"), "{\"ports\": []}\n");
  // The link leads to a file that was accepted a moment ago, so being a link is the one reason
  // left to refuse it.
  std::filesystem::create_symlink(dir / "new.csv", dir / "link.csv");
  EXPECT_THAT([&] { PrepareLedger(dir / "link.csv"); }, ::testing::ThrowsMessage<FileError>(HasSubstr("a link")));
  // A ledger that a program on Windows started, with CRLF, is added to.
  WriteFile(dir / "crlf.csv", kHeader.substr(0, kHeader.size() - 1) + "\r\n");
  AppendToLedger(dir / "crlf.csv", line);
  EXPECT_EQ(ReadAll(dir / "crlf.csv").size(), 1u);
}

TEST(Ledger, ALineCutShortByACrashIsEndedBeforeTheNextOne) {
  TempDir dir;
  const std::string path = dir / "ledger.csv";
  const std::string good = CsvLine(LedgerLineOf(Facts(), Result(1, "U-1"), ""));
  // The 40 characters end after "qrv750-line", in the third field and with no line end. Appended
  // straight behind them, the U-2 line would become part of the damaged one and be lost with it.
  WriteFile(path, kHeader + good + good.substr(0, 40));
  AppendToLedger(path, LedgerLineOf(Facts(), Result(2, "U-2"), ""));
  std::vector<std::string> faults;
  const std::vector<LedgerLine> lines = ReadAll(path, &faults);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][LedgerColumn::Unit], "U-2");
  // What is left of the cut line has too few fields.
  EXPECT_THAT(faults, ::testing::ElementsAre(::testing::AllOf(::testing::StartsWith("3: "), HasSubstr("fields, not 17"))));
}

TEST(Ledger, AWriteThatFailsLeavesNoPartOfItsLine) {
  TempDir dir;
  const std::string path = dir / "ledger.csv";
  AppendToLedger(path, LedgerLineOf(Facts(), Result(1, "U-1"), ""));
  const std::string before = ReadFile(path);
  // Room for a part of the next line only: the write stops half-way, "Disk full".
  {
    // A line is far longer than 50 bytes (its two checksums alone take 128), so the write begins
    // and can't finish. The limit lasts to the end of this block, and the append after it has room
    // again.
    const FileSizeLimit limit(before.size() + 50);
    EXPECT_THAT([&] { AppendToLedger(path, LedgerLineOf(Facts(), Result(2, "U-2"), "")); },
                ::testing::ThrowsMessage<FileError>(HasSubstr("Disk full")));
  }
  // The bytes that did fit must be taken back out, or the next line would follow a fragment.
  EXPECT_EQ(ReadFile(path), before);
  // The ledger goes on whole once there is room again.
  AppendToLedger(path, LedgerLineOf(Facts(), Result(3, "U-3"), ""));
  const std::vector<LedgerLine> lines = ReadAll(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1][LedgerColumn::Unit], "U-3");
}

TEST(Ledger, TwoProcessesAddingAtOnceNeverMixTheirLines) {
  TempDir dir;
  const std::string path = dir / "shared/ledger-line.csv";
  std::filesystem::create_directory(dir.path / "shared");
  constexpr int kLines = 400;
  // Long lines, so that a line written in more than one piece would show.
  const std::string longName(3000, 'f');
  // The pipe is the starting gate. Each child blocks reading it until the last write end is
  // closed, which the parent does once both are forked; the read then returns 0. A child that kept
  // its own copy of the write end would wait for ever.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (const char* who : {"A", "B"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      // Both start together, on a ledger that neither has made yet.
      if (::read(go[0], &byte, 1) != 0) ::_exit(3);
      // No exception may leave the child, and it ends with _exit: otherwise it would go on as a
      // second copy of the test program and run the destructor of the parent's TempDir. Status 2
      // means an append threw, 3 that the gate gave something other than its end.
      try {
        RunFacts facts = Facts();
        facts.station = std::string("Bench ") + who;
        facts.file = longName + who;
        for (int i = 0; i < kLines; ++i)
          AppendToLedger(path, LedgerLineOf(facts, Result(1 + i % 8, std::string(who) + "-" + std::to_string(i)), ""));
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<std::string> faults;
  const std::vector<LedgerLine> lines = ReadAll(path, &faults);
  EXPECT_THAT(faults, ::testing::IsEmpty());
  ASSERT_EQ(lines.size(), 2u * kLines);
  std::set<std::string> units;
  // Unit, station and file name all carry the writer's letter, so a line pieced together from both
  // processes contradicts itself.
  for (const LedgerLine& line : lines) {
    const std::string who = line[LedgerColumn::Unit].substr(0, 1);
    EXPECT_EQ(line[LedgerColumn::Station], "Bench " + who);
    EXPECT_EQ(line[LedgerColumn::File], longName + who);
    units.insert(line[LedgerColumn::Unit]);
  }
  // With every unit number different, 800 distinct ones mean that no line was lost or written
  // twice.
  EXPECT_EQ(units.size(), 2u * kLines);
  EXPECT_TRUE(ReadFile(path).starts_with(kHeader));
  // The search starts at 1 to pass over the header at the file's start. A second one would appear
  // if both processes took the new ledger for empty and each wrote a header.
  EXPECT_EQ(ReadFile(path).find(kHeader, 1), std::string::npos) << "a second header";
}

TEST(Ledger, AReportsPortsReadAsTheLedgerHasThem) {
  RunFacts facts = Facts();
  PortResult never = Result(2, "", Outcome::NotOpened);
  never.started = never.ended = {};
  never.deviceTarget.clear();
  // JSON text has to be UTF-8, so the stray byte can't go into the report as it is. Report and
  // ledger both put U+FFFD (EF BF BD) in its place; otherwise the two lines compared below would
  // differ.
  PortResult odd = Result(3, "U-\xff");  // not UTF-8
  const std::vector<PortResult> results = {Result(1, "U-0001"), never, odd};
  std::string fault;
  const auto lines = LedgerLinesOfReport(ReportJson(facts, results), "r.json", fault);
  ASSERT_TRUE(lines) << fault;
  ASSERT_EQ(lines->size(), results.size());
  for (std::size_t i = 0; i < results.size(); ++i)
    EXPECT_EQ(CsvLine((*lines)[i]), CsvLine(LedgerLineOf(facts, results[i], "r.json")));
  EXPECT_EQ((*lines)[2][LedgerColumn::Unit], "U-\xEF\xBF\xBD");

  struct Case {
    std::string json, fault;
  };
  // From broken JSON to a single wrong value. The third case lacks the port's outcome. In the
  // fourth the port has no end of its own, so the run's "yesterday" has to serve and is no UTC
  // time.
  const std::vector<Case> cases = {
      {"{\"ports\": [", "not JSON"},
      {"[1, 2]", "not a report"},
      {"{\"station\": \"B\", \"ended\": \"2027-01-04T10:00:00Z\", \"ports\": [{\"port\": 1}]}", "ports[0] is no port"},
      {"{\"station\": \"B\", \"ended\": \"yesterday\", \"ports\": [{\"port\": 1, \"outcome\": \"complete\"}]}",
       "ports[0] has no port from 1 to 255 or no UTC end"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(LedgerLinesOfReport(c.json, "r.json", fault)) << c.json;
    EXPECT_THAT(fault, ::testing::StartsWith(c.fault));
  }
}

TEST(Ledger, TheLastCompleteFlashOfAUnitWithAFirmwareIsFoundAcrossLedgers) {
  TempDir dir;
  const std::string yesterday = dir / "ledger-Bench_1-2027-01-03.csv";
  const std::string today = dir / "ledger-Bench_3-2027-01-04.csv";
  // Adds one port's end to a ledger. `sha` is repeated 64 times to stand as the upload file's
  // checksum, which is what the search compares, so 'b' and 'c' are two firmwares.
  auto add = [](const std::string& path, const std::string& station, const std::string& unit, Outcome outcome,
                char sha, std::chrono::system_clock::time_point ended) {
    RunFacts facts = Facts();
    facts.station = station;
    facts.fileSha256 = std::string(64, sha);
    PortResult r = Result(1, unit, outcome);
    r.ended = ended;
    AppendToLedger(path, LedgerLineOf(facts, r, ""));
  };
  add(yesterday, "Bench 1", "U-0001", Outcome::Complete, 'b', At(16, 30, 0, 3));
  add(today, "Bench 3", "U-0001", Outcome::Complete, 'b', At(10, 2, 3));
  add(today, "Bench 3", "U-0001", Outcome::Failed, 'b', At(11, 0, 0));    // not flashed then
  add(today, "Bench 3", "U-0001", Outcome::Complete, 'c', At(12, 0, 0));  // another firmware
  add(today, "Bench 3", "U-0002", Outcome::Complete, 'b', At(13, 0, 0));  // another unit
  const std::string sha(64, 'b');
  // Today's ledger first: the last flash is the latest, whatever the order of the files.
  const auto last = LastCompleteFlash({today, dir / "ledger-missing.csv", yesterday}, "U-0001", sha);
  ASSERT_TRUE(last);
  EXPECT_EQ(FlashedAlreadyText(*last), "U-0001 was flashed with this firmware at 2027-01-04 10:02 UTC on Bench 3");
  const auto earlier = LastCompleteFlash({yesterday}, "U-0001", sha);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(FlashedAlreadyText(*earlier), "U-0001 was flashed with this firmware at 2027-01-03 16:30 UTC on Bench 1");
  EXPECT_FALSE(LastCompleteFlash({today, yesterday}, "U-0003", sha));
  add(today, "Bench 3", "", Outcome::Complete, 'b', At(14, 0, 0));  // a port without a unit
  // An empty unit matches nothing, though a complete line with an empty unit is in the ledger:
  // ports without a unit number are not one and the same unit.
  EXPECT_FALSE(LastCompleteFlash({today}, "", sha));
  // U-0002 was flashed, and firmware 'c' was too, but on U-0001: unit and firmware must match on
  // the same line.
  EXPECT_FALSE(LastCompleteFlash({today, yesterday}, "U-0002", std::string(64, 'c')));
}

TEST(Ledger, TheLineWindowsLedgerIsNamedByStationAndUtcDay) {
  EXPECT_EQ(LineLedgerName("Bench 3", At(23, 59, 59)), "ledger-Bench_3-2027-01-04.csv");
  // Dots and slashes become underscores as the space does, so a station's name can't lead the
  // ledger into another directory: "../" turns into "___".
  EXPECT_EQ(LineLedgerName("../bench/3", At(0, 0, 0, 5)), "ledger-___bench_3-2027-01-05.csv");
}

TEST(Ledger, ThePortsDeviceTargetIsWhereItsLinkLeads) {
  TempDir dir;
  std::filesystem::create_directory(dir.path / "dosdevices");
  std::filesystem::create_symlink("/dev/null", dir.path / "dosdevices" / "com1");
  // A relative target counts from the link's own directory: "../dev/ttyUSB0" in dosdevices gives
  // dev/ttyUSB0 beside it. Nothing exists there, so the target is named even when the device is
  // gone.
  std::filesystem::create_symlink("../dev/ttyUSB0", dir.path / "dosdevices" / "com2");
  EXPECT_EQ(LinkTargetOf(dir / "dosdevices/com1"), "/dev/null");
  EXPECT_EQ(LinkTargetOf(dir / "dosdevices/com2"), dir / "dev/ttyUSB0");
  // A device that is no link, and an address that is no path, have no target: the field stays
  // empty and is no error.
  EXPECT_EQ(LinkTargetOf("/dev/null"), "");
  EXPECT_EQ(LinkTargetOf("rfc2217://127.0.0.1:2001"), "");
}
