// What fwbtool upload records is what happened: the report names the firmware every port sent,
// whatever happens to the operator's files meanwhile, and the report never costs another file
// nor goes missing without a word.
#include <sys/mount.h>

#include <nlohmann/json.hpp>

#include "drills/DrillSupport.h"
#include "line/FileDigest.h"
#include "line/UploadReport.h"
#include "platform/AsciiText.h"
#include "platform/Version.h"
#include "support/ReportFields.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Reads lines until one starts with `start` (time stamps of a log first), or the output ends.
bool SeeLine(ChildProcess& upload, const std::string& part, std::string& seen) {
  while (auto line = upload.readLine(60s)) {
    seen += *line + "\n";
    if (line->find(part) != std::string::npos) return true;
  }
  return false;
}

// What a second stop request's report holds of ports that have not ended: what each showed
// last, its device, and when it began; a port that never began is "not opened", not left
// waiting; a finished one's result is as it ended.
TEST(RunRecord, WhatIsKnownOfPortsThatHaveNotEnded) {
  RunRecord record({1, 2, 3});
  const auto before = std::chrono::system_clock::now();
  record.update(0, 4, 10, 1, "Sending block 5 of 10...", "/dev/pts/7");
  PortResult done;
  done.port = 3;
  done.outcome = Outcome::Complete;
  done.blocksSent = 10;
  record.finished(2, done);
  const std::vector<PortResult> known = record.known();
  ASSERT_EQ(known.size(), 3u);
  EXPECT_EQ(known[0].outcome, Outcome::Interrupted);
  EXPECT_EQ(known[0].blocksSent, 4);
  EXPECT_EQ(known[0].blockCount, 10);
  EXPECT_EQ(known[0].resends, 1);
  EXPECT_EQ(known[0].device, "/dev/pts/7");
  EXPECT_EQ(LastText(known[0]), "Sending block 5 of 10...");
  EXPECT_GE(known[0].started, before);
  EXPECT_GE(known[0].ended, known[0].started);
  EXPECT_EQ(known[1].port, 2);
  EXPECT_EQ(known[1].outcome, Outcome::NotOpened);
  EXPECT_EQ(known[1].started, std::chrono::system_clock::time_point{});
  EXPECT_EQ(known[2].outcome, Outcome::Complete);
  EXPECT_EQ(known[2].blocksSent, 10);
  EXPECT_EQ(known[0].deviceTarget, "") << "/dev/pts/7 is no link";
}

// A port still opening when the report is written names where its comN link led.
TEST(RunRecord, APortNotEndedNamesWhereItsLinkLed) {
  TempDir dir;
  std::filesystem::create_symlink("/dev/null", dir.path / "com1");
  RunRecord record({1});
  record.update(0, 0, 0, 0, "Opening the port", dir / "com1");
  const std::vector<PortResult> known = record.known();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].device, dir / "com1");
  EXPECT_EQ(known[0].deviceTarget, "/dev/null");
}

// The firmware replaced once the run has begun (the port opening, the loader not yet READY): each
// modem is flashed with the firmware as it was when the run began, and the report names that,
// with one port and with several. The file's name is not UTF-8: the report carries its bytes.
TEST(RunRecord, TheFirmwareReplacedDuringTheRunIsNotWhatIsSentNorWhatIsNamed) {
  struct Case {
    std::vector<std::string> ports;
    std::string seenWhenReplaced;  // a line of the run after the ports opened
  };
  const Case cases[] = {
      {{"5"}, "waiting for the modem to answer"},
      {{"5-6"}, "com6: waiting for the modem to answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports.front());
    TempDir dir;
    const std::string original = RandomImage(3, 31);
    const std::string file = dir / "fw-\xe9.bin";  // Latin-1, as an old station's names are
    WriteFile(file, original);
    const std::string originalSha256 = FileSha256(file);
    auto modems = StartModems(dir, 2, 5, {"--ready-after", "4"});
    std::vector<std::string> args = {"upload", "--port", c.ports.front(), "--dosdevices", dir / "dosdevices",
                                     "--report", dir / "report.json", file};
    ChildProcess upload(BinPath("fwbtool"), args, dir / "upload.err");
    std::string seen;
    ASSERT_TRUE(SeeLine(upload, c.seenWhenReplaced, seen)) << seen << ReadFile(dir / "upload.err");
    // Another firmware put in its place, and its block upload file too, as a second operator would.
    WriteFile(dir / "other.bin", RandomImage(3, 32));
    fs::rename(dir.path / "other.bin", file);
    WriteFile(dir / "fw-\xe9.FWB", "not the block upload file that was sent\n");
    seen += upload.readAll(120s);
    ASSERT_EQ(upload.waitExit(120s), 0) << seen << ReadFile(dir / "upload.err");

    const Json report = Json::parse(ReadFile(dir / "report.json"));
    EXPECT_EQ(report.at("input_sha256"), originalSha256);
    EXPECT_EQ(report.at("file_hex"), LowerHex(file));
    EXPECT_THAT(report.at("file").get<std::string>(), HasSubstr("fw-\xef\xbf\xbd.bin"));
    for (const Json& port : report.at("ports")) {
      const std::string flash = ReadFile(dir / ("flash-com" + std::to_string(port.at("port").get<int>()) + ".bin"));
      EXPECT_TRUE(flash == FlashOf(original)) << "com" << port.at("port") << " got another firmware";
      EXPECT_EQ(port.at("outcome"), "complete");
    }
    EXPECT_EQ(report.at("block_count"), 3);
  }
}

// --report is refused before anything opens when it would cost a file of the run: a capture
// file, a port's link, or a directory; the file stays as it was.
TEST(RunRecord, AReportThatWouldCostAFileOfTheRunIsRefused) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 33));
  fs::create_directories(dir.path / "dosdevices");
  fs::create_directories(dir.path / "captures");
  fs::create_directories(dir.path / "r.json");
  fs::create_symlink("/dev/null", dir.path / "dosdevices/com2");
  WriteFile(dir / "captures/Capture-com1.txt", "the last run's capture\n");
  struct Case {
    std::string report;
    std::string says;
  };
  const Case cases[] = {
      {dir / "captures/Capture-com1.txt", "would replace " + (dir / "captures/Capture-com1.txt")},
      {dir / "dosdevices/com2", "would replace " + (dir / "dosdevices/com2")},
      {dir / "r.json", "fwbtool: the report " + (dir / "r.json") + " is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    ChildProcess upload(BinPath("fwbtool"),
                        {"upload", "--port", "1-2", "--dosdevices", dir / "dosdevices", "--capture-dir",
                         dir / "captures", "--report", c.report, dir / "fw.bin"},
                        dir / "upload.err");
    EXPECT_EQ(upload.readAll(), "");
    EXPECT_EQ(upload.waitExit(), 2);
    EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr(c.says));
  }
  EXPECT_EQ(ReadFile(dir / "captures/Capture-com1.txt"), "the last run's capture\n");
  EXPECT_TRUE(fs::is_symlink(dir.path / "dosdevices/com2"));
  EXPECT_TRUE(fs::is_empty(dir.path / "r.json"));
  EXPECT_FALSE(fs::exists(dir.path / "fw.FWB")) << "the file was converted";
}

// Options given an empty value (an unset variable in a script) are refused, not taken as absent.
TEST(RunRecord, AnEmptyOptionValueIsRefused) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 34));
  for (const char* option : {"--report", "--give-up-after", "--capture-dir", "--station"}) {
    SCOPED_TRACE(option);
    ChildProcess upload(BinPath("fwbtool"), {"upload", "--port", "1", option, "", dir / "fw.bin"}, dir / "upload.err");
    EXPECT_EQ(upload.readAll(), "");
    EXPECT_EQ(upload.waitExit(), 2);
    EXPECT_EQ(ReadFile(dir / "upload.err"), std::string("fwbtool: ") + option +
                                                   " needs a value, not an empty one; see 'fwbtool upload --help'\n");
  }
}

// The station's name goes into the report as it is and is printed, so it must be printable text:
// no control characters (a tab, an escape sequence for the terminal, C1) and nothing that is
// not UTF-8. Nothing opens, and no report is made.
TEST(RunRecord, AStationNameThatIsNotPrintableIsRefused) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 35));
  for (const std::string station : {"line\t7", "\x1b[2Jline", "line\x7f", "line\xc2\x85", "line\xff", "\xc3"}) {
    SCOPED_TRACE(LowerHex(station));
    ChildProcess upload(BinPath("fwbtool"),
                        {"upload", "--port", "1", "--station", station, "--report", dir / "r.json", dir / "fw.bin"},
                        dir / "upload.err");
    EXPECT_EQ(upload.readAll(), "");
    EXPECT_EQ(upload.waitExit(), 2);
    EXPECT_EQ(ReadFile(dir / "upload.err"), "fwbtool: --station needs printable text; see 'fwbtool upload --help'\n");
    EXPECT_FALSE(fs::exists(dir.path / "r.json"));
  }
}

// The operator's choices are in the report as given, even when the firmware cannot be sent and no
// port opens: the station (any printable UTF-8), the upload type, the baud rate and the ports asked
// for. That report, its firmware fields empty, is as docs/command-line.md's table says.
TEST(RunRecord, TheReportSaysWhatTheOperatorChose) {
  TempDir dir;
  WriteFile(dir / "bad.fwb", "not a block upload file");
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "7,3", "--port", "1-2", "--type", "BULK", "--baud", "19200", "--station",
                       "Linie Süd 3", "--report", dir / "r.json", dir / "bad.fwb"},
                      dir / "upload.err");
  upload.readAll();
  EXPECT_EQ(upload.waitExit(), 1) << ReadFile(dir / "upload.err");
  const Json report = Json::parse(ReadFile(dir / "r.json"));
  ExpectReportAsDocumented(report);
  EXPECT_EQ(report.at("program"), std::string("fwbtool ") + kVersion);
  EXPECT_EQ(report.at("station"), "Linie Süd 3");
  EXPECT_EQ(report.at("upload_type"), "BULK");
  EXPECT_EQ(report.at("baud"), 19200);
  EXPECT_EQ(report.at("ports_asked"), "1-3,7");
  EXPECT_EQ(report.at("ports").size(), 4u);
  EXPECT_TRUE(report.at("file_sha256").is_null());
}

// A report on a disk that is full by the run's end: every modem was flashed, so the run still
// says how it ended, says that the report is missing, leaves nothing half written and exits 3.
TEST(RunRecord, AFullDiskForTheReportStillGivesTheResultLine) {
  TempDir dir;
  fs::create_directories(dir.path / "full");
  if (::mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small file system needs root here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir / "full"};
  WriteFile(dir / "fw.bin", RandomImage(2, 35));
  auto modems = StartModems(dir, 2, 7, {});
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "7-8", "--dosdevices", dir / "dosdevices", "--report", dir / "full/r.json",
                       dir / "fw.bin"},
                      dir / "upload.err");
  std::string seen;
  ASSERT_TRUE(SeeLine(upload, "com7: waiting for the modem to answer", seen)) << seen << ReadFile(dir / "upload.err");
  WriteFile(dir / "full/filler", std::string(128 * 1024, 'x'));  // as much as fits
  seen += upload.readAll(60s);
  EXPECT_EQ(upload.waitExit(60s), 3) << seen;
  EXPECT_THAT(seen, HasSubstr("result: 2/2 complete"));
  EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr("fwbtool: the report could not be written: Disk full"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path / "full")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

}  // namespace
}  // namespace qrv::testsupport
