// Units and the ledger through fwbtool upload: the serial number on each modem's label goes into
// the report and the ledger, each port's line as the port ends; what refuses units, a ledger or a
// unit that has had this firmware already is said before any port opens.
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "drills/DrillSupport.h"
#include "line/Ledger.h"
#include "platform/FileError.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

std::vector<std::string> UploadWith(const TempDir& dir, const std::string& ports, std::vector<std::string> more,
                                    const std::string& file) {
  std::vector<std::string> args = {"upload", "--port", ports, "--dosdevices", dir / "dosdevices"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(file);
  return args;
}

// Every line of the ledger at `path`; a line that is no ledger line fails the test.
std::vector<LedgerLine> LedgerLines(const std::string& path) {
  std::vector<LedgerLine> lines;
  LedgerReader reader(path);
  LedgerLine line;
  std::string fault;
  for (LedgerReader::Read read; (read = reader.next(line, fault)) != LedgerReader::Read::End;) {
    EXPECT_EQ(read, LedgerReader::Read::Line) << path << ":" << reader.lineNumber() << ": " << fault;
    if (read == LedgerReader::Read::Line) lines.push_back(line);
  }
  return lines;
}

// Three modems, two with units: the report names each port's unit (null without one), and the
// ledger has one line for each port's end, with the unit, the firmware sent and the report's name,
// the same end the report gives.
TEST(Units, GoIntoTheReportAndTheLedgerAsEachPortEnds) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(6, 41));
  auto modems = StartModems(dir, 3, 1, {"--once"});
  ChildProcess upload(BinPath("fwbtool"),
                      UploadWith(dir, "1-3",
                                 {"--unit", "1=U-0001", "--unit", "2=U,0002 \"b\"", "--station", "Bench 3", "--ledger",
                                  dir / "ledger.csv", "--report", dir / "report.json"},
                                 dir / "fw.bin"),
                      dir / "upload.err");
  const std::string out = upload.readAll(120s);
  ASSERT_EQ(upload.waitExit(60s), 0) << out << ReadFile(dir / "upload.err");

  const Json report = Json::parse(ReadFile(dir / "report.json"));
  std::map<int, Json> entries;
  for (const Json& entry : report.at("ports")) entries[entry.at("port").get<int>()] = entry;
  EXPECT_EQ(entries.at(1).at("unit"), "U-0001");
  EXPECT_EQ(entries.at(2).at("unit"), "U,0002 \"b\"");
  EXPECT_TRUE(entries.at(3).at("unit").is_null());

  const std::vector<LedgerLine> lines = LedgerLines(dir / "ledger.csv");
  ASSERT_EQ(lines.size(), 3u) << ReadFile(dir / "ledger.csv");
  EXPECT_TRUE(ReadFile(dir / "ledger.csv").starts_with(LedgerHeader()));
  std::set<std::string> ports;
  for (const LedgerLine& line : lines) {
    const int port = std::stoi(line[LedgerColumn::Port]);
    SCOPED_TRACE(port);
    ports.insert(line[LedgerColumn::Port]);
    const Json& entry = entries.at(port);
    EXPECT_EQ(line[LedgerColumn::Unit], entry.at("unit").is_null() ? "" : entry.at("unit").get<std::string>());
    EXPECT_EQ(line[LedgerColumn::Outcome], "complete");
    EXPECT_EQ(line[LedgerColumn::Station], "Bench 3");
    EXPECT_EQ(line[LedgerColumn::Ended], entry.at("ended"));
    EXPECT_EQ(line[LedgerColumn::Device], dir / ("dosdevices/com" + std::to_string(port)));
    EXPECT_EQ(line[LedgerColumn::DeviceTarget], entry.at("device_target"));
    EXPECT_EQ(line[LedgerColumn::FileSha256], report.at("file_sha256"));
    EXPECT_EQ(line[LedgerColumn::FileSha256], Sha256Sum(dir / "fw.FWB"));
    EXPECT_EQ(line[LedgerColumn::InputSha256], report.at("input_sha256"));
    EXPECT_EQ(line[LedgerColumn::ImageSum], report.at("image_sum"));
    EXPECT_EQ(line[LedgerColumn::BlocksSent], "6");
    EXPECT_EQ(line[LedgerColumn::Report], "report.json");
  }
  EXPECT_EQ(ports, (std::set<std::string>{"1", "2", "3"}));
}

// What refuses units and the choices around them, one line each, before anything opens: no port
// is looked at (the ports here have no device), no ledger or report is made.
TEST(Units, RefusalsAreSaidBeforeAnythingOpens) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 42));
  struct Case {
    std::string ports;
    std::vector<std::string> more;
    std::string said;
  };
  const std::string see = "; see 'fwbtool upload --help'\n";
  const Case cases[] = {
      {"1-3", {"--unit-required", "--unit", "2=U-2"}, "fwbtool: a unit is required, and none is given to com1, com3: give each one --unit N=SERIAL, or leave out "
       "--unit-required" + see},
      {"1", {"--unit", "U-1"}, "fwbtool: --unit needs PORT=SERIAL, such as --unit 1=U-0001 (PORT as --port names it), not U-1" + see},
      {"1", {"--unit", "=U-1"}, "fwbtool: --unit needs PORT=SERIAL, such as --unit 1=U-0001 (PORT as --port names it), not =U-1" + see},
      {"1,2", {"--unit", "1-2=U-1"}, "fwbtool: --unit 1-2=U-1: one port takes one unit, not a range or a list: give --unit for each port" + see},
      {"1", {"--unit", "0=U-1"},
       "fwbtool: --unit 0=U-1: port must be a number from 1 to 255 or a range such as 1-4, not 0" + see},
      {"1", {"--unit", "1="}, "fwbtool: com1: a unit number cannot be empty" + see},
      {"1", {"--unit", "1= U-1"}, "fwbtool: com1: a unit number has no spaces at its ends" + see},
      {"1", {"--unit", "1=U\t1"}, "fwbtool: com1: a unit number is printable text" + see},
      {"1", {"--unit", "1=" + std::string(65, 'U')}, "fwbtool: com1: a unit number has at most 64 bytes; this one has 65" + see},
      {"1", {"--unit", "1=U-1", "--unit", "1=U-2"}, "fwbtool: --unit 1=U-2: com1 has a unit already (U-1): one --unit for each port" + see},
      {"1,2", {"--unit", "1=U-1", "--unit", "2=U-1"}, "fwbtool: unit U-1 is given to com1 and to com2: one unit is on one port" + see},
      {"1", {"--unit", "4=U-4"}, "fwbtool: unit U-4 is given to com4, which is not a port of this run: add the port to --port, or leave that "
       "--unit out" + see},
      {"rfc2217://127.0.0.1:1", {"--unit", "rfc2217://127.0.0.1:2=U-1"},
       "fwbtool: unit U-1 is given to rfc2217://127.0.0.1:2, which is not a port of this run: add the port to "
       "--port, or leave that --unit out" + see},
      // Every fault of the units at once, in a fixed order.
      {"1,2",
       {"--unit-required", "--unit", "1=U-1", "--unit", "7=U-1", "--unit", "x"},
       "fwbtool: --unit needs PORT=SERIAL, such as --unit 1=U-0001 (PORT as --port names it), not x" + see +
           "fwbtool: unit U-1 is given to com7, which is not a port of this run: add the port to --port, or leave "
           "that --unit out" + see +
           "fwbtool: a unit is required, and none is given to com2: give each one --unit N=SERIAL, or leave out "
           "--unit-required" + see},
      {"1", {"--flash-again"}, "fwbtool: --flash-again is for --ledger: without a ledger no unit is looked up; see 'fwbtool upload --help'\n"},
      {"1", {"--ledger", ""}, "fwbtool: --ledger needs a value, not an empty one; see 'fwbtool upload --help'\n"},
      {"1", {"--ledger", dir / "r.json", "--report", dir / "r.json"},
       "fwbtool: the ledger " + dir / "r.json" + " would take the place of " + dir / "r.json" +
           ", which the upload reads or writes\n"},
      {"1", {"--ledger", dir / "fw.bin"},
       "fwbtool: the ledger " + dir / "fw.bin" + " would take the place of " + dir / "fw.bin" +
           ", which the upload reads or writes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ChildProcess upload(BinPath("fwbtool"), UploadWith(dir, c.ports, c.more, dir / "fw.bin"), dir / "upload.err");
    EXPECT_EQ(upload.readAll(), "");
    EXPECT_EQ(upload.waitExit(), 2);
    EXPECT_EQ(ReadFile(dir / "upload.err"), c.said);
    EXPECT_FALSE(fs::exists(dir.path / "r.json"));
    EXPECT_FALSE(fs::exists(dir.path / "fw.FWB")) << "the firmware was converted";
  }
}

// A ledger that cannot take the ports' lines is refused before any port opens: the modem hears
// nothing, and what is there stays as it was.
TEST(Units, ALedgerThatCannotBeWrittenIsRefusedBeforeAnyPortOpens) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 43));
  WriteFile(dir / "notes.csv", "a,b,c\n1,2,3\n");
  WriteFile(dir / "target.csv", "");
  fs::create_symlink(dir / "target.csv", dir / "link.csv");
  fs::create_directory(dir.path / "folder");
  // Another user's ledger, in a folder this user may write to.
  WriteFile(dir / "other.csv", LedgerHeader());
  const bool otherUser = ::geteuid() == 0 && ::chown((dir / "other.csv").c_str(), 65534, 65534) == 0;
  auto modem = StartModem(dir, 1, dir / "flash.bin", {"--once"}, "modem.err");
  struct Case {
    std::string ledger;
    std::string said;
  };
  for (const Case& c : {Case{dir / "notes.csv", "Not a ledger: " + dir / "notes.csv"},
                        Case{dir / "link.csv", "File access denied: " + dir / "link.csv"},
                        Case{dir / "folder", "File access denied: " + dir / "folder"},
                        Case{dir / "other.csv", "File access denied: " + dir / "other.csv"}}) {
    SCOPED_TRACE(c.ledger);
    if (c.ledger == dir / "other.csv" && !otherUser) continue;  // only root can give a file away
    ChildProcess upload(BinPath("fwbtool"), UploadWith(dir, "1", {"--unit", "1=U-1", "--ledger", c.ledger}, dir / "fw.bin"),
                        dir / "upload.err");
    const std::string out = upload.readAll();
    EXPECT_EQ(upload.waitExit(), 1);
    EXPECT_EQ(out, "");
    EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr("fwbtool: the ledger cannot be written: " + c.said));
  }
  EXPECT_EQ(ReadFile(dir / "notes.csv"), "a,b,c\n1,2,3\n");
  EXPECT_EQ(ReadFile(dir / "target.csv"), "");
  EXPECT_EQ(ReadFile(dir / "other.csv"), LedgerHeader());
  EXPECT_FALSE(fs::exists(dir.path / "flash.bin")) << "the modem was uploaded to";
}

// A unit that completed an upload of this very block upload file is refused before any port
// opens, saying when and where; --flash-again flashes it all the same, and its new line joins the
// old one. Another firmware, or another unit, is not refused.
TEST(Units, AUnitFlashedWithThisFirmwareIsNotFlashedAgainByMistake) {
  TempDir dir;
  const std::string image = RandomImage(4, 44);
  WriteFile(dir / "fw.bin", image);
  {
    ChildProcess convert(BinPath("fwbtool"), {"convert", dir / "fw.bin"}, dir / "convert.err");
    convert.readAll();
    ASSERT_EQ(convert.waitExit(), 0) << ReadFile(dir / "convert.err");
  }
  const std::string fwb = dir / "fw.FWB";
  LedgerLine earlier;
  earlier[LedgerColumn::Ended] = "2027-01-04T10:02:03Z";
  earlier[LedgerColumn::Station] = "Bench 3";
  earlier[LedgerColumn::Port] = "5";
  earlier[LedgerColumn::Unit] = "U-0001";
  earlier[LedgerColumn::Outcome] = "complete";
  earlier[LedgerColumn::FileSha256] = Sha256Sum(fwb);
  LedgerLine other = earlier;  // U-0002 had another firmware; U-0003's upload failed
  other[LedgerColumn::Unit] = "U-0002";
  other[LedgerColumn::FileSha256] = std::string(64, 'a');
  LedgerLine failed = earlier;
  failed[LedgerColumn::Unit] = "U-0003";
  failed[LedgerColumn::Outcome] = "failed";
  for (const LedgerLine& line : {earlier, other, failed}) AppendToLedger(dir / "ledger.csv", line);
  const std::string before = ReadFile(dir / "ledger.csv");

  auto modems = StartModems(dir, 3, 1, {"--once"});
  const std::vector<std::string> units = {"--unit", "1=U-0002", "--unit", "2=U-0001", "--unit", "3=U-0003",
                                          "--ledger", dir / "ledger.csv"};
  {
    ChildProcess upload(BinPath("fwbtool"), UploadWith(dir, "1-3", units, fwb), dir / "upload.err");
    const std::string out = upload.readAll(60s);
    EXPECT_EQ(upload.waitExit(60s), 2);
    EXPECT_THAT(out, Not(HasSubstr("opening ")));
    EXPECT_EQ(ReadFile(dir / "upload.err"),
              "fwbtool: U-0001 was flashed with this firmware at 2027-01-04 10:02 UTC on Bench 3\n"
              "fwbtool: that unit is not flashed again without --flash-again; no port was opened\n");
    EXPECT_EQ(ReadFile(dir / "ledger.csv"), before);
    for (int port = 1; port <= 3; ++port) {
      EXPECT_FALSE(fs::exists(dir.path / ("flash-com" + std::to_string(port) + ".bin"))) << "the modem heard the upload";
    }
  }
  std::vector<std::string> again = units;
  again.push_back("--flash-again");
  ChildProcess upload(BinPath("fwbtool"), UploadWith(dir, "1-3", again, fwb), dir / "upload.err");
  const std::string out = upload.readAll(120s);
  ASSERT_EQ(upload.waitExit(60s), 0) << out << ReadFile(dir / "upload.err");
  EXPECT_THAT(out, HasSubstr("U-0001 was flashed with this firmware at 2027-01-04 10:02 UTC on Bench 3; it is "
                             "flashed again (--flash-again)\n"));
  for (int port = 1; port <= 3; ++port) EXPECT_EQ(ReadFile(dir / ("flash-com" + std::to_string(port) + ".bin")), FlashOf(image));
  const std::string after = ReadFile(dir / "ledger.csv");
  ASSERT_TRUE(after.starts_with(before));
  const std::vector<LedgerLine> lines = LedgerLines(dir / "ledger.csv");
  ASSERT_EQ(lines.size(), 6u);
  std::set<std::string> flashed;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i][LedgerColumn::Outcome], "complete");
    EXPECT_EQ(lines[i][LedgerColumn::Report], "") << "no report was asked for";
    flashed.insert(lines[i][LedgerColumn::Unit]);
  }
  EXPECT_EQ(flashed, (std::set<std::string>{"U-0001", "U-0002", "U-0003"}));
  // Flashed now, each of them is refused the next time.
  ChildProcess third(BinPath("fwbtool"), UploadWith(dir, "1-3", units, fwb), dir / "third.err");
  third.readAll(60s);
  EXPECT_EQ(third.waitExit(60s), 2);
  const std::string said = ReadFile(dir / "third.err");
  for (const char* unit : {"U-0001", "U-0002", "U-0003"}) EXPECT_THAT(said, HasSubstr(std::string(unit) + " was flashed"));
  EXPECT_THAT(said, HasSubstr("those units are not flashed again"));
}

// Two runs of fwbtool add to one ledger at the same time: every port's line is there once and
// whole, under one header.
TEST(Units, TwoRunsAddToOneLedgerAtOnce) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(4, 45));
  auto modems = StartModems(dir, 8, 1, {"--once"});
  auto run = [&](const std::string& ports, int first, const std::string& err) {
    std::vector<std::string> more = {"--ledger", dir / "ledger.csv", "--station", err};
    for (int port = first; port < first + 4; ++port) {
      more.push_back("--unit");
      more.push_back(std::to_string(port) + "=U-" + std::to_string(port));
    }
    return std::make_unique<ChildProcess>(BinPath("fwbtool"), UploadWith(dir, ports, more, dir / "fw.bin"), dir / err);
  };
  auto a = run("1-4", 1, "a.err");
  auto b = run("5-8", 5, "b.err");
  a->readAll(120s);
  b->readAll(120s);
  EXPECT_EQ(a->waitExit(60s), 0) << ReadFile(dir / "a.err");
  EXPECT_EQ(b->waitExit(60s), 0) << ReadFile(dir / "b.err");
  const std::string text = ReadFile(dir / "ledger.csv");
  EXPECT_EQ(text.find(LedgerHeader()), 0u);
  EXPECT_EQ(text.rfind(LedgerHeader()), 0u) << "one header";
  const std::vector<LedgerLine> lines = LedgerLines(dir / "ledger.csv");
  ASSERT_EQ(lines.size(), 8u) << text;
  std::set<std::string> units;
  for (const LedgerLine& line : lines) {
    EXPECT_EQ(line[LedgerColumn::Unit], "U-" + line[LedgerColumn::Port]);
    EXPECT_EQ(line[LedgerColumn::Station], std::stoi(line[LedgerColumn::Port]) <= 4 ? "a.err" : "b.err");
    EXPECT_EQ(line[LedgerColumn::Outcome], "complete");
    units.insert(line[LedgerColumn::Unit]);
  }
  EXPECT_EQ(units.size(), 8u);
}

// A ledger that fails in the middle of the run (its file replaced by one that is no ledger) is
// said, the uploads go on, and the exit status says the record is short: 3.
TEST(Units, ALedgerThatFailsMidRunIsSaidAndTheUploadsGoOn) {
  TempDir dir;
  const std::string image = RandomImage(8, 46);
  WriteFile(dir / "fw.bin", image);
  auto modems = StartModems(dir, 2, 1, {"--once", "--ready-after", "3"});
  ChildProcess upload(BinPath("fwbtool"),
                      UploadWith(dir, "1-2", {"--unit", "1=U-1", "--ledger", dir / "ledger.csv"}, dir / "fw.bin"),
                      dir / "upload.err");
  // Made empty before any port opened; now it is something else.
  ASSERT_TRUE(upload.readLine(60s)) << ReadFile(dir / "upload.err");
  ASSERT_TRUE(fs::exists(dir.path / "ledger.csv"));
  WriteFile(dir / "ledger.csv", "not,a,ledger\n");
  const std::string out = upload.readAll(120s);
  EXPECT_EQ(upload.waitExit(60s), 3) << out;
  EXPECT_THAT(out, HasSubstr("result: 2/2 complete"));
  const std::string errors = ReadFile(dir / "upload.err");
  EXPECT_THAT(errors, HasSubstr("fwbtool: com1: the ledger line of com1 could not be written: Not a ledger: "));
  EXPECT_THAT(errors, HasSubstr("fwbtool: com2: the ledger line of com2 could not be written: Not a ledger: "));
  EXPECT_EQ(ReadFile(dir / "ledger.csv"), "not,a,ledger\n");
  EXPECT_EQ(ReadFile(dir / "flash-com2.bin"), FlashOf(image));
}

}  // namespace
}  // namespace qrv::testsupport
