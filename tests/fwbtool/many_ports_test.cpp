// fwbtool upload to several ports at once, against simulated modems on links in a private
// directory: every port ends on its own, and the report says how.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "drills/DrillSupport.h"
#include "fwbtool/ScriptedLoader.h"
#include "line/Ledger.h"
#include "support/ReportFields.h"
#include "platform/Version.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using Json = nlohmann::json;

std::vector<std::string> ManyArgs(const TempDir& dir, std::vector<std::string> ports, const std::string& file) {
  std::vector<std::string> args = {"upload"};
  for (auto& p : ports) {
    args.push_back("--port");
    args.push_back(p);
  }
  for (const char* a : {"--dosdevices", "dosdevices", "--report", "report.json"}) {
    const std::string s = a;
    args.push_back(s == "dosdevices" || s == "report.json" ? dir / s : s);
  }
  args.push_back(file);
  return args;
}

// Outcome of each port in the report, by port number.
std::map<int, Json> ReportByPort(const TempDir& dir) {
  std::map<int, Json> byPort;
  const Json report = Json::parse(ReadFile(dir / "report.json"));
  EXPECT_EQ(report.value("fwbtool_version", ""), qrv::kVersion);  // which fwbtool wrote it
  for (const Json& entry : report.at("ports")) byPort[entry.at("port").get<int>()] = entry;
  return byPort;
}

// A line of a port to a pipe without its time stamp ("2026-12-16T14:02:03.512Z "); the time
// stamp is checked where it is the point.
std::string WithoutTime(const std::string& line) {
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (com\d+: ))");
  return std::regex_replace(line, stamp, "$1", std::regex_constants::format_first_only);
}

// Reads the prefixed lines until every one of `ends` has been seen; `seen` gets them without
// their time stamps.
bool SeeAll(ChildProcess& upload, std::vector<std::string> ends, std::string& seen,
            std::chrono::milliseconds patience = 60s) {
  const auto deadline = Clock::now() + patience;
  while (!ends.empty()) {
    auto line = upload.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) return false;
    EXPECT_FALSE(line->starts_with("com")) << "a port's line to a pipe without its time stamp: " << *line;
    *line = WithoutTime(*line);
    seen += *line + "\n";
    std::erase_if(ends, [&](const std::string& end) { return line->starts_with(end); });
  }
  return true;
}

// The time as the report gives it, to the second.
std::string UtcSecond(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Eight modems and a port with none: five complete, one answers FAILED, one hangs up, one falls
// silent (which only Ctrl-C ends, as with one port), one reboots as soon as it has thanked, and
// one port does not open. Each ends on its own; the six flashes are the image, and the report
// says which port did what.
TEST(ManyPorts, EachPortEndsOnItsOwnAndTheReportSaysHow) {
  TempDir dir;
  const std::string image = RandomImage(10, 15);
  WriteFile(dir / "fw.bin", image);
  auto good = StartModems(dir, 5, 1, {"--once"});
  auto failing = StartModem(dir, 6, dir / "failed.bin", {"--fail-at", "3"}, "failing.err");
  auto dropping = StartModem(dir, 7, dir / "lost.bin", {"--hangup-at", "3"}, "dropping.err");
  auto silent = StartModem(dir, 8, dir / "silent.bin", {"--silent-after", "3"}, "silent.err");
  auto rebooting = StartModem(dir, 9, dir / "flash-com9.bin", {"--reboot"}, "rebooting.err");

  const auto started = Clock::now();
  const auto startedUtc = std::chrono::system_clock::now();
  // Port 200 has no link, and its fallback /dev/ttyS199 is on no machine.
  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"1-5", "6,7", "8,9,200"}, dir / "fw.bin"), dir / "upload.err");
  std::string seen;
  const bool allButTheSilentEnded = SeeAll(upload,
                                           {"com1: complete: the modem has the firmware, 10 of 10 blocks",
                                            "com2: complete: the modem has the firmware, 10 of 10 blocks",
                                            "com3: complete: the modem has the firmware, 10 of 10 blocks",
                                            "com4: complete: the modem has the firmware, 10 of 10 blocks",
                                            "com5: complete: the modem has the firmware, 10 of 10 blocks",
                                            "com6: failed: the modem answered FAILED to a block, 3 of 10 blocks",
                                            "com7: connection lost: the line to the modem was lost, 3 of 10 blocks",
                                            "com8: block 3 of 10",
                                            "com9: complete: the modem has the firmware, 10 of 10 blocks",
                                            "com200: not opened: the port did not open, 0 of 0 blocks"},
                                           seen);
  ASSERT_TRUE(allButTheSilentEnded) << seen << ReadFile(dir / "upload.err");
  EXPECT_TRUE(upload.keepsRunningFor(1s)) << "the silent modem is still waited for";
  upload.signal(SIGINT);
  const std::string rest = upload.readAll(20s);
  EXPECT_EQ(upload.waitExit(20s), 130) << rest;
  ExpectNoSpinning(upload.cpuSeconds(), std::chrono::duration<double>(Clock::now() - started).count());

  // The conversion is said once, before any port opens; a port's lines carry its name and say
  // what happens in fwbtool's words, not the window's.
  EXPECT_TRUE(seen.starts_with("converting " + (dir / "fw.bin") + "\nfirmware " + (dir / "fw.FWB") +
                               ": 10 blocks, image sum "))
      << seen;
  EXPECT_THAT(seen, HasSubstr("com1: opening " + (dir / "dosdevices/com1") + " at 38400 baud\n"));
  EXPECT_THAT(seen, HasSubstr("com200: opening /dev/ttyS199 at 38400 baud\n"));
  EXPECT_THAT(seen, HasSubstr("com1: waiting for the modem to answer (10 blocks to send)\n"));
  EXPECT_THAT(seen, HasSubstr("com1: the modem is erasing its flash\n"));
  EXPECT_THAT(seen, HasSubstr("com1: all 10 blocks sent; waiting for the modem to confirm\n"));
  // The summary table: each port's outcome and how it ended.
  for (const char* row : {"com5   complete            10 of 10        0 ", "the modem has the firmware\n",
                          "com6   failed               3 of 10        0 ", "the modem answered FAILED to a block\n",
                          "com7   connection lost      3 of 10        0 ", "the line to the modem was lost\n",
                          "com8   interrupted          3 of 10        0 ", "stopped\n",
                          // Its line went with the reboot; the error box of that is not how it ended.
                          "com9   complete            10 of 10        0 ",
                          "com200 not opened            0 of 0        0 ", "the port did not open\n"}) {
    EXPECT_THAT(rest, HasSubstr(row));
  }
  EXPECT_THAT(rest, Not(HasSubstr("Input/output error\n")));
  // One line for a script, last.
  EXPECT_TRUE(rest.ends_with(
      "\nresult: 6/10 complete; failed com6; connection lost com7; not opened com200; interrupted com8\n"))
      << rest;
  const std::string errors = ReadFile(dir / "upload.err");
  EXPECT_THAT(errors, HasSubstr("fwbtool: com200: Com 200 does not exist on this computer (see fwbtool ports)\n"
                                "fwbtool: com200: Com 200 is /dev/ttyS199\n"));
  EXPECT_THAT(errors, HasSubstr("fwbtool: interrupted; left waiting: com8\n"));

  // The report's head: which program, when, where, which file.
  const Json report = Json::parse(ReadFile(dir / "report.json"));
  ExpectReportAsDocumented(report);
  EXPECT_EQ(report.at("fwbtool_version"), kVersion);
  EXPECT_EQ(report.at("program"), std::string("fwbtool ") + kVersion);
  // What the operator asked for, in the form --port takes back.
  EXPECT_EQ(report.at("ports_asked"), "1-9,200");
  EXPECT_EQ(report.at("upload_type"), "M+C");
  EXPECT_EQ(report.at("baud"), 38400);
  // The chosen image as the conversion read it, and the block upload file that every port sent.
  EXPECT_EQ(report.at("input_sha256"), Sha256Sum(dir / "fw.bin"));
  EXPECT_EQ(report.at("upload_file"), dir / "fw.FWB");
  EXPECT_EQ(report.at("file_sha256"), Sha256Sum(dir / "fw.FWB"));
  const std::string fwb = ReadFile(dir / "fw.FWB");
  EXPECT_EQ(report.at("image_sum"), fwb.substr(fwb.size() - 4)) << "the block upload file's trailer";
  EXPECT_EQ(report.at("block_count"), static_cast<int>(fwb.size() / 1031));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(report.at("host"), host);
  EXPECT_EQ(report.at("station"), host) << "without --station, the host names the station";
  const std::regex utc(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  for (const char* key : {"started", "ended"}) EXPECT_TRUE(std::regex_match(report.at(key).get<std::string>(), utc));
  EXPECT_LE(report.at("started").get<std::string>(), report.at("ended").get<std::string>());
  EXPECT_GE(report.at("started").get<std::string>(), UtcSecond(startedUtc));

  const std::map<int, Json> ports = ReportByPort(dir);
  ASSERT_EQ(ports.size(), 10u);
  const std::map<int, std::string> outcome = {
      {1, "complete"},        {2, "complete"},    {3, "complete"}, {4, "complete"},
      {5, "complete"},        {6, "failed"},      {9, "complete"}, {7, "connection lost"},
      {8, "interrupted"},     {200, "not opened"}};
  for (const auto& [port, expected] : outcome) {
    SCOPED_TRACE("com" + std::to_string(port));
    const Json& entry = ports.at(port);
    EXPECT_EQ(entry.at("outcome"), expected);
    EXPECT_EQ(entry.at("resends"), 0);
    EXPECT_EQ(entry.at("device"), port == 200 ? "/dev/ttyS199" : dir / ("dosdevices/com" + std::to_string(port)));
    // Where each comN link led: the simulated modem's pseudo-terminal; no unit was given.
    if (port == 200) EXPECT_TRUE(entry.at("device_target").is_null());
    else EXPECT_THAT(entry.at("device_target").get<std::string>(), ::testing::StartsWith("/dev/pts/"));
    EXPECT_TRUE(entry.at("unit").is_null());
    EXPECT_TRUE(std::regex_match(entry.at("started").get<std::string>(), utc));
    EXPECT_LE(entry.at("started").get<std::string>(), entry.at("ended").get<std::string>());
    if (port <= 5 || port == 9) {
      EXPECT_EQ(entry.at("blocks_sent"), 10);
      EXPECT_EQ(entry.at("texts").back(), kComplete);
      EXPECT_GT(entry.at("upload_seconds").get<double>(), 0);
      EXPECT_TRUE(ReadFile(dir / ("flash-com" + std::to_string(port) + ".bin")) == FlashOf(image))
          << "the flash received differs from the image";
    }
  }
  EXPECT_EQ(ports.at(6).at("texts").back(), "Click on <Close> button");
  EXPECT_THAT(ports.at(6).at("texts").dump(), HasSubstr("Upload failed"));
  // Why it failed, though no box said it; a port that completed has no error to tell.
  EXPECT_EQ(ports.at(6).at("errors"), Json::array({"Upload failed"}));
  EXPECT_EQ(ports.at(1).at("errors"), Json::array());
  EXPECT_EQ(ports.at(7).at("texts").back(), "Connection to the modem lost, upload stopped");
  EXPECT_EQ(ports.at(8).at("blocks_sent"), 3);
  EXPECT_EQ(ports.at(8).at("texts").back(), "DO NOT INTERRUPT UPLOAD");
  EXPECT_EQ(ports.at(200).at("errors"), Json::array({"Com 200 does not exist on this computer (see fwbtool ports)\nCom 200 is /dev/ttyS199"}));
  EXPECT_EQ(ports.at(200).at("upload_seconds"), nullptr);

  EXPECT_EQ(good->waitExit(20s), 0) << "every one of the five completed once";
  EXPECT_EQ(dropping->waitExit(20s), 0);
  auto failed = ModemSummary(*failing);
  ASSERT_TRUE(failed);
  EXPECT_THAT(*failed, HasSubstr("upload failed: 3 blocks"));
}

// A modem that never answers the upload command: after the handshake's own timeout text, one
// line names the port, its device and what to check, on standard error as the other errors and
// in the port's errors; it is the port's last text. So for one port and for each of several,
// both runs at once: the handshake's 251 commands take 125 s.
TEST(ManyPorts, AModemThatNeverAnswersGetsWhatToCheck) {
  struct Run {
    std::vector<std::string> ports;
    TempDir dir;
    std::vector<std::unique_ptr<ChildProcess>> modems;
    std::unique_ptr<ChildProcess> upload;
  };
  Run runs[2];
  runs[0].ports = {"4"};
  runs[1].ports = {"4", "5"};
  for (Run& r : runs) {
    WriteFile(r.dir / "fw.bin", RandomImage(2, 21));
    for (const std::string& port : r.ports) {
      r.modems.push_back(StartModem(r.dir, std::stoi(port), r.dir / ("deaf" + port + ".bin"), {"--no-ready"},
                                    "deaf" + port + ".err"));
    }
    r.upload = std::make_unique<ChildProcess>(BinPath("fwbtool"), ManyArgs(r.dir, {r.ports}, r.dir / "fw.bin"),
                                              r.dir / "upload.err");
  }
  for (Run& r : runs) {
    SCOPED_TRACE(r.ports.size());
    const TempDir& dir = r.dir;
    const std::string output = r.upload->readAll(240s);
    EXPECT_EQ(r.upload->waitExit(20s), 1) << output;
    const std::string errors = ReadFile(dir / "upload.err");
    const std::map<int, Json> ports = ReportByPort(dir);
    std::string timedOut;
    for (const std::string& port : r.ports) {
      SCOPED_TRACE(port);
      const std::string name = "com" + port;
      timedOut += (timedOut.empty() ? "" : ",") + name;
      const std::string advice = name + " (" + (dir / ("dosdevices/" + name)) +
                                 "): no answer from the modem: check the cable and the modem's power, and that its "
                                 "baud rate (System, Utility menu) is 38400";
      EXPECT_THAT(output, HasSubstr("timed out: the modem never answered the upload command"));
      // Named once, by the line itself: no port's name in front of it.
      EXPECT_THAT(errors, HasSubstr("fwbtool: " + advice + "\n"));
      EXPECT_EQ(errors.find(name + " (" + dir.path.string()), errors.rfind(name + " (" + dir.path.string()))
          << "said once: " << errors;
      const Json& entry = ports.at(std::stoi(port));
      EXPECT_EQ(entry.at("outcome"), "timed out");
      EXPECT_EQ(entry.at("errors"), Json::array({advice}));
      EXPECT_EQ(entry.at("texts").back(), "Timed out waiting for response") << "the labels stay as shown";
    }
    EXPECT_THAT(output, HasSubstr("result: 0/" + std::to_string(r.ports.size()) + " complete; timed out " + timedOut + "\n"));
    if (r.ports.size() > 1) {
      EXPECT_THAT(output, HasSubstr("com5   timed out             0 of 2"));
    }
  }
}

// Ctrl-C stops every port wherever it is: one in the middle of its blocks, one still asking for
// READY. Both ports are closed, the summary printed and the report written. A port that failed
// to open has ended at once, not opened, and is not left waiting.
TEST(ManyPorts, AnInterruptStopsEveryUploadAndTheSummaryFollows) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(40, 16));
  auto paced = StartModem(dir, 2, dir / "paced.bin", {"--baud", "19200"}, "paced.err");
  auto deaf = StartModem(dir, 3, dir / "deaf.bin", {"--no-ready"}, "deaf.err");

  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"2-3", "201"}, dir / "fw.bin"), dir / "upload.err");
  std::string seen;
  ASSERT_TRUE(SeeAll(upload, {"com2: block ", "com3: waiting for the modem to answer", "com201: not opened"}, seen))
      << seen << ReadFile(dir / "upload.err");
  upload.signal(SIGINT);
  const auto interrupted = Clock::now();
  const std::string rest = upload.readAll(20s);
  EXPECT_EQ(upload.waitExit(20s), 130) << rest;
  EXPECT_LT(Clock::now() - interrupted, 5s);
  EXPECT_THAT(rest, HasSubstr("com2   interrupted"));
  EXPECT_THAT(rest, HasSubstr("com3   interrupted"));
  EXPECT_THAT(rest, HasSubstr("com201 not opened"));
  EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr("fwbtool: interrupted; left waiting: com2, com3\n"));
  const std::map<int, Json> ports = ReportByPort(dir);
  EXPECT_EQ(ports.at(2).at("outcome"), "interrupted");
  EXPECT_GT(ports.at(2).at("blocks_sent").get<int>(), 0);
  EXPECT_LT(ports.at(2).at("blocks_sent").get<int>(), 40);
  EXPECT_EQ(ports.at(3).at("outcome"), "interrupted");
  EXPECT_EQ(ports.at(3).at("upload_seconds"), nullptr);
  EXPECT_EQ(ports.at(201).at("outcome"), "not opened");

  // Both ports are free again: the next upload opens them.
  ChildProcess next(BinPath("fwbtool"), ManyArgs(dir, {"2,3"}, dir / "fw.bin"), dir / "next.err");
  ASSERT_TRUE(SeeAll(next, {"com2: waiting for the modem to answer", "com3: waiting for the modem to answer"}, seen))
      << seen << ReadFile(dir / "next.err");
  next.signal(SIGINT);
  EXPECT_EQ(next.waitExit(20s), 130);
}

// What is refused is refused before any port opens and before the file is converted.
TEST(ManyPorts, BadPortsOrAReportThatCannotBeWrittenStopBeforeAnythingOpens) {
  struct Case {
    std::vector<std::string> ports;
    std::string report;
    int status;
    std::string says;
  };
  TempDir dir;
  const std::string image = RandomImage(2, 17);
  WriteFile(dir / "fw.bin", image);
  std::filesystem::create_hard_link(dir.path / "fw.bin", dir.path / "same.json");
  const Case cases[] = {
      {{"1-3", "3"}, "report.json", 2, "fwbtool: port 3 is named twice; see 'fwbtool upload --help'\n"},
      {{"2,1,2"}, "report.json", 2, "fwbtool: port 2 is named twice; see 'fwbtool upload --help'\n"},
      {{"5-4"}, "report.json", 2, "fwbtool: port range 5-4 runs backwards; see 'fwbtool upload --help'\n"},
      {{"1", "2"}, "no-such-dir/report.json", 1, "fwbtool: File not found"},
      // A report would cost the firmware or the file the run is about to write: one port or many.
      {{"1"}, "fw.bin", 2, "fwbtool: the report " + (dir / "fw.bin") + " would replace " + (dir / "fw.bin")},
      {{"1-2"}, "FW.BIN", 2, "would replace " + (dir / "fw.bin")},
      {{"1-2"}, "same.json", 2, "would replace " + (dir / "fw.bin")},
      {{"1-2"}, "fw.fwb", 2, "would replace " + (dir / "fw.FWB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"upload"};
    for (const auto& p : c.ports) args.insert(args.end(), {"--port", p});
    args.insert(args.end(), {"--dosdevices", dir / "dosdevices", "--report", dir / c.report, dir / "fw.bin"});
    ChildProcess upload(BinPath("fwbtool"), args, dir / "upload.err");
    EXPECT_EQ(upload.readAll(), "");
    EXPECT_EQ(upload.waitExit(), c.status);
    EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr(c.says));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "fw.FWB")) << "the file was converted";
    EXPECT_TRUE(ReadFile(dir / "fw.bin") == image) << "the firmware was overwritten";
  }
  // The image file that an Intel HEX file's conversion writes is refused as well.
  WriteFile(dir / "fw.hex", ":00000001FF\n");
  std::vector<std::string> args = {"upload", "--port", "1", "--report", dir / "fw.BIN", dir / "fw.hex"};
  ChildProcess hex(BinPath("fwbtool"), args, dir / "image.err");
  EXPECT_EQ(hex.readAll(), "");
  EXPECT_EQ(hex.waitExit(), 2);
  EXPECT_THAT(ReadFile(dir / "image.err"), HasSubstr("would replace " + (dir / "fw.BIN")));
}

// A file that does not convert opens no port: the conversion comes first, once for all.
TEST(ManyPorts, AFileThatDoesNotConvertOpensNoPort) {
  struct Case {
    const char* file;
    std::string content;
    const char* says;  // on standard output or standard error
  };
  const Case cases[] = {
      {"fw.txt", "not firmware", "Unexpected file extension (TXT), choose another file"},
      {"fw.hex", ":10000000ZZ\n", "fwbtool: "},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(dir / c.file, c.content);
    ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"1,2"}, dir / c.file), dir / "upload.err");
    const std::string output = upload.readAll();
    EXPECT_EQ(upload.waitExit(), 1);
    EXPECT_THAT(output + ReadFile(dir / "upload.err"), HasSubstr(c.says));
    EXPECT_THAT(output, Not(HasSubstr("opening ")));
    const std::map<int, Json> ports = ReportByPort(dir);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports.at(1).at("outcome"), "not opened");
    EXPECT_EQ(ports.at(2).at("outcome"), "not opened");
  }
}

// Firmware of no block is refused before any port opens, on one port and on several: its upload
// would only erase the modems, and the modems see nothing at all.
TEST(ManyPorts, FirmwareOfNoBlockOpensNoPort) {
  TempDir dir;
  WriteFile(dir / "blank.bin", std::string(8192, '\xFF'));
  WriteFile(dir / "blank.hex", ":04001000FFFFFFFFF0\r\n:00000001FF\r\n");
  auto modems = StartModems(dir, 2, 1, {});
  for (const char* file : {"blank.bin", "blank.hex"}) {
    for (const std::vector<std::string>& ports : {std::vector<std::string>{"1"}, std::vector<std::string>{"1,2"}}) {
      SCOPED_TRACE(std::string(file) + " to " + ports.front());
      ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, ports, dir / file), dir / "upload.err");
      const std::string output = upload.readAll();
      EXPECT_EQ(upload.waitExit(), 1);
      EXPECT_EQ(ReadFile(dir / "upload.err"),
                "fwbtool: " + dir / file + " holds no firmware: every block is blank; nothing was sent\n");
      EXPECT_THAT(output, Not(HasSubstr("opening ")));
      EXPECT_THAT(output, Not(HasSubstr("opening com")));
      for (const auto& [port, entry] : ReportByPort(dir)) EXPECT_EQ(entry.at("outcome"), "not opened") << port;
    }
  }
  EXPECT_EQ(modems->readLine(500ms), std::nullopt) << "a modem was spoken to";
  EXPECT_FALSE(std::filesystem::exists(dir.path / "flash-com1.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "flash-com2.bin"));
}

// With several ports each keeps its own capture file, in the format of Capture.txt, holding its
// own dialogue only.
TEST(ManyPorts, CaptureWritesOneFilePerPort) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(4, 18));
  auto modems = StartModems(dir, 2, 14, {"--once"});
  const std::string captures[] = {BinPath("Capture-com14.txt"), BinPath("Capture-com15.txt")};
  const std::size_t before[] = {ReadFile(captures[0]).size(), ReadFile(captures[1]).size()};

  std::vector<std::string> args = ManyArgs(dir, {"14-15"}, dir / "fw.bin");
  args.insert(args.end() - 1, "--capture");
  ChildProcess upload(BinPath("fwbtool"), args, dir / "upload.err");
  const std::string output = upload.readAll();
  ASSERT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  EXPECT_EQ(ReadFile(dir / "upload.err"), "");

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(captures[i]);
    const std::string capture = ReadFile(captures[i]).substr(before[i]);
    ASSERT_TRUE(capture.starts_with("[start]\r\n")) << capture.substr(0, 200);
    EXPECT_TRUE(capture.ends_with("\r\n"));
    std::size_t blocksDumped = 0;
    for (std::size_t at = capture.find("[info  ]"); at != std::string::npos; at = capture.find("[info  ]", at + 1)) {
      ++blocksDumped;
    }
    EXPECT_EQ(blocksDumped, 4u) << "each block of this port once, none of the other's";
    EXPECT_THAT(capture, HasSubstr("[co]com port open at 38400\r\n"));
    EXPECT_THAT(capture, HasSubstr("[out]UPLOAD DONE[cr]\r\n"));
  }
  const std::map<int, Json> ports = ReportByPort(dir);
  EXPECT_EQ(ports.at(14).at("outcome"), "complete");
  EXPECT_EQ(ports.at(15).at("outcome"), "complete");
}

// In a capture folder others may write to, a link planted as a port's capture file would take
// that port's capture into the file it names: it is refused before any port opens, as is a
// capture folder that is itself a link, and the file it names is left as it was.
TEST(ManyPorts, ACaptureLinkIsRefusedBeforeAnyPortOpens) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 29));
  WriteFile(dir / "victim.txt", "not a capture\n");
  fs::create_directory(dir.path / "shared");
  fs::create_symlink(dir.path / "victim.txt", dir.path / "shared/Capture-com2.txt");
  fs::create_directory_symlink(dir.path / "shared", dir.path / "linked");
  auto modems = StartModems(dir, 2, 1, {"--once"});
  const struct {
    std::string folder;
    std::string says;
  } cases[] = {
      {dir / "shared", "fwbtool: File access denied: " + (dir / "shared/Capture-com2.txt") +
                           ". It is a link, which is never followed here: remove it, or choose another folder\n"},
      {dir / "linked", "fwbtool: the capture folder " + (dir / "linked") +
                           " is a link, which is never followed here: give the folder it names, or another one\n"},
      {dir / "linked/", "fwbtool: the capture folder " + (dir / "linked/") +
                            " is a link, which is never followed here: give the folder it names, or another one\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> args = ManyArgs(dir, {"1-2"}, dir / "fw.bin");
    args.insert(args.end() - 1, {"--capture-dir", c.folder});
    ChildProcess upload(BinPath("fwbtool"), args, dir / "upload.err");
    const std::string output = upload.readAll();
    EXPECT_EQ(upload.waitExit(), 1) << output;
    EXPECT_EQ(output, "") << "nothing converted, no port opened";
    EXPECT_EQ(ReadFile(dir / "upload.err"), c.says);
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "not a capture\n");
    EXPECT_FALSE(fs::exists(dir.path / "shared/Capture-com1.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "report.json"));
  }
  // The link gone, the same run captures both ports there.
  fs::remove(dir.path / "shared/Capture-com2.txt");
  std::vector<std::string> args = ManyArgs(dir, {"1-2"}, dir / "fw.bin");
  args.insert(args.end() - 1, {"--capture-dir", dir / "shared"});
  ChildProcess upload(BinPath("fwbtool"), args, dir / "upload.err");
  const std::string output = upload.readAll();
  EXPECT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  EXPECT_THAT(ReadFile(dir / "shared/Capture-com2.txt"), ::testing::StartsWith("[start]\r\n"));
}

// fwbtool with its standard output on a terminal (100 columns by 40 rows unless told): everything
// it printed there (its standard error goes to a file), and its exit status.
std::pair<std::string, int> RunOnATerminal(const std::vector<std::string>& args, const std::string& errPath,
                                           unsigned short columns = 100, unsigned short rows = 40) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return {"openpty failed", -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addclose(&actions, master);
  std::string program = BinPath("fwbtool");
  std::vector<std::string> copies(args);
  std::vector<char*> argv{program.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  std::string out;
  if (err == 0) {
    const auto deadline = Clock::now() + 60s;
    for (char chunk[4096];;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) break;
      const ssize_t n = ::read(master, chunk, sizeof chunk);
      if (n <= 0) break;  // EIO once fwbtool has gone
      out.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(master);
  int status = -1;
  if (err == 0) {
    ::kill(pid, SIGKILL);  // nothing when it has ended
    ::waitpid(pid, &status, 0);
  }
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// fwbtool with its standard output on a terminal (100 columns by 40 rows) that the test stops
// and starts again as Ctrl-S and Ctrl-Q do: while it is stopped, every write to it waits.
class StoppableTerminal {
public:
  StoppableTerminal(const std::vector<std::string>& args, const std::string& errPath) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave_, 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = BinPath("fwbtool");
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int err = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) pid_ = -1;
  }
  ~StoppableTerminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(slave_);
  }
  StoppableTerminal(const StoppableTerminal&) = delete;
  StoppableTerminal& operator=(const StoppableTerminal&) = delete;

  void stopOutput() { ::tcflow(slave_, TCOOFF); }
  void startOutput() { ::tcflow(slave_, TCOON); }
  void signal(int sig) { ::kill(pid_, sig); }

  // Reads what it printed until `done` holds of all of it (true) or the patience runs out.
  template <typename Done>
  bool readUntil(Done done, std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    while (!done(out_)) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
      char chunk[4096];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) return false;
      out_.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& output() const { return out_; }

  // Its exit status; -1 when it did not end in time.
  int waitExit(std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (Clock::now() > deadline) return -1;
      ::poll(nullptr, 0, 10);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string out_;
};

// A second stop request ends the run at once, also when the end of the first cannot come (a
// terminal that takes no output holds the live part): the report holds every port with what it
// had shown, it is there before the terminal takes output again, and then the table and the result
// line follow; nothing of the run is left beside the report or in the temporary folder, and the
// exit status is 130. Two different signals, as one signal sent twice may arrive as one.
TEST(ManyPorts, ASecondStopRequestLeavesTheReportTheTableAndNoTemporaryFiles) {
  struct Case {
    int ports;
    int first, second;
  };
  for (const Case c : {Case{1, SIGINT, SIGTERM}, Case{8, SIGHUP, SIGINT}}) {
    SCOPED_TRACE(c.ports);
    TempDir dir;
    fs::create_directory(dir.path / "tmp");
    const ScopedEnv tmp("TMPDIR", dir / "tmp");
    WriteFile(dir / "fw.bin", RandomImage(10, 28));
    auto modems = StartModems(dir, c.ports, 1, {"--silent-after", "2"});
    StoppableTerminal upload(ManyArgs(dir, {"1-" + std::to_string(c.ports)}, dir / "fw.bin"), dir / "upload.err");
    // Every port has sent its second block; the modems say nothing more.
    auto head = [&](int port) {
      char text[16];
      std::snprintf(text, sizeof text, "%-6s", ("com" + std::to_string(port)).c_str());
      return c.ports == 1 ? std::string() : std::string(text);
    };
    const bool sending = upload.readUntil(
        [&](const std::string& out) {
          for (int port = 1; port <= c.ports; ++port) {
            // One port's bar says the block in its own words.
            if (c.ports == 1 ? out.find("block 2 of 10") == std::string::npos
                             : !std::regex_search(out, std::regex(head(port) + "sending +block 2 of 10"))) {
              return false;
            }
          }
          return true;
        },
        60s);
    ASSERT_TRUE(sending) << upload.output() << ReadFile(dir / "upload.err");

    upload.stopOutput();
    upload.signal(c.first);
    upload.signal(c.second);
    const auto deadline = Clock::now() + 60s;
    while (!fs::exists(dir.path / "report.json") && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(dir.path / "report.json")) << "no report while the terminal takes no output";
    upload.startOutput();
    std::string result = "result: 0/" + std::to_string(c.ports) + " complete; interrupted ";
    for (int port = 1; port <= c.ports; ++port) result += (port == 1 ? "com" : ",com") + std::to_string(port);
    EXPECT_TRUE(upload.readUntil([&](const std::string& out) { return out.find(result + "\r\n") != std::string::npos; },
                                 60s))
        << upload.output();
    EXPECT_EQ(upload.waitExit(60s), 130);
    EXPECT_THAT(upload.output(), HasSubstr("port   outcome "));

    const Json report = Json::parse(ReadFile(dir / "report.json"));
    ExpectReportAsDocumented(report);
    ASSERT_EQ(report.at("ports").size(), static_cast<std::size_t>(c.ports));
    for (const Json& entry : report.at("ports")) {
      const int port = entry.at("port").get<int>();
      SCOPED_TRACE(port);
      EXPECT_THAT(upload.output(), HasSubstr(head(port).empty() ? "com1   interrupted" : head(port) + " interrupted"));
      EXPECT_EQ(entry.at("outcome"), "interrupted");
      EXPECT_EQ(entry.at("blocks_sent"), 2);
      EXPECT_EQ(entry.at("block_count"), 10);
      EXPECT_EQ(entry.at("device"), dir / ("dosdevices/com" + std::to_string(port)));
      EXPECT_FALSE(entry.at("started").is_null());
    }
    EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr("fwbtool: interrupted"));
    for (const auto& entry : fs::directory_iterator(dir.path)) {
      EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
    EXPECT_TRUE(fs::is_empty(dir.path / "tmp")) << "the firmware's private copy is left";
  }
}

// A second stop request with a ledger: the port that ended before it has its line from its end,
// the ports still running get theirs with the report's "interrupted" and its end, each port once,
// with its unit in the report and the ledger alike.
TEST(ManyPorts, ASecondStopRequestLeavesALedgerLineForEachPort) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(10, 29));
  auto done = StartModem(dir, 1, dir / "flash-com1.bin", {"--once"}, "done.err");
  auto silent = StartModems(dir, 2, 2, {"--silent-after", "2"});
  std::vector<std::string> args = ManyArgs(dir, {"1-3"}, dir / "fw.bin");
  args.insert(args.end() - 1, {"--unit", "1=U-1", "--unit", "2=U-2", "--ledger", dir / "ledger.csv"});
  StoppableTerminal upload(args, dir / "upload.err");
  const bool ready = upload.readUntil(
      [](const std::string& out) {
        return out.find("com1  complete") != std::string::npos &&
               std::regex_search(out, std::regex("com2  sending +block 2 of 10")) &&
               std::regex_search(out, std::regex("com3  sending +block 2 of 10"));
      },
      60s);
  ASSERT_TRUE(ready) << upload.output() << ReadFile(dir / "upload.err");
  upload.stopOutput();
  upload.signal(SIGINT);
  upload.signal(SIGTERM);
  const auto deadline = Clock::now() + 60s;
  while (!fs::exists(dir.path / "report.json") && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  upload.startOutput();
  EXPECT_TRUE(upload.readUntil([](const std::string& out) { return out.find("result: ") != std::string::npos; }, 60s))
      << upload.output();
  EXPECT_EQ(upload.waitExit(60s), 130);

  const std::map<int, Json> ports = ReportByPort(dir);
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports.at(1).at("unit"), "U-1");
  EXPECT_EQ(ports.at(2).at("unit"), "U-2") << "a port still running keeps its unit";
  EXPECT_TRUE(ports.at(3).at("unit").is_null());
  LedgerReader reader(dir / "ledger.csv");
  std::map<int, LedgerLine> lines;
  LedgerLine line;
  std::string fault;
  for (LedgerReader::Read read; (read = reader.next(line, fault)) != LedgerReader::Read::End;) {
    ASSERT_EQ(read, LedgerReader::Read::Line) << fault;
    EXPECT_TRUE(lines.emplace(std::stoi(line[LedgerColumn::Port]), line).second) << "two lines of one port";
  }
  ASSERT_EQ(lines.size(), 3u) << ReadFile(dir / "ledger.csv");
  for (const auto& [port, entry] : ports) {
    SCOPED_TRACE(port);
    const LedgerLine& l = lines.at(port);
    EXPECT_EQ(l[LedgerColumn::Outcome], entry.at("outcome"));
    EXPECT_EQ(l[LedgerColumn::Outcome], port == 1 ? "complete" : "interrupted");
    EXPECT_EQ(l[LedgerColumn::Ended], entry.at("ended"));
    EXPECT_EQ(l[LedgerColumn::Unit], entry.at("unit").is_null() ? "" : entry.at("unit").get<std::string>());
    EXPECT_EQ(l[LedgerColumn::Report], "report.json");
  }
}

// On a terminal each port keeps one live line, redrawn in place and never wider than the
// terminal; errors go above them, and the summary follows.
TEST(ManyPorts, OnATerminalEachPortHasOneLiveLine) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(6, 20));
  auto modems = StartModems(dir, 2, 1, {"--once", "--resend-every", "4"});
  const auto [out, status] = RunOnATerminal(ManyArgs(dir, {"1-2"}, dir / "fw.bin"), dir / "upload.err");
  EXPECT_EQ(status, 0) << out << ReadFile(dir / "upload.err");
  EXPECT_EQ(ReadFile(dir / "upload.err"), "");
  EXPECT_THAT(out, HasSubstr("\x1b[2F\x1b[J")) << "the two lines are redrawn in place";
  EXPECT_THAT(out, Not(HasSubstr("com1: ")));
  EXPECT_THAT(out, HasSubstr("block 6 of 6 100%  resends 1"));
  EXPECT_THAT(out, HasSubstr("com1   complete              6 of 6        1"));
  // Every row of the live part fits in 99 columns, so that none wraps and moves the others.
  const std::size_t live = out.find("\x1b[");
  ASSERT_NE(live, std::string::npos) << out;
  const std::size_t summary = out.find("port   outcome");
  ASSERT_NE(summary, std::string::npos) << out;
  std::string frames = out.substr(live, summary - live);
  for (std::size_t at = 0; at < frames.size();) {
    const std::size_t end = std::min(frames.find('\n', at), frames.size());
    std::string row;
    for (std::size_t i = at; i < end; ++i) {
      if (frames[i] == '\x1b') {
        i = frames.find_first_of("FJ", i);  // the cursor and erase sequences the screen uses
        continue;
      }
      if (frames[i] != '\r') row += frames[i];
    }
    EXPECT_LE(row.size(), 99u) << row;
    at = end + 1;
  }
}

// One port is the upload it always was; --report gives it its one entry.
TEST(ManyPorts, OnePortWithAReportIsTheUploadOfOnePort) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(3, 19));
  auto modem = StartModem(dir, 11, dir / "flash.bin", {"--once", "--resend-every", "2"}, "modem.err");
  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"11"}, dir / "fw.bin"), dir / "upload.err");
  const std::string output = upload.readAll();
  ASSERT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  EXPECT_THAT(output, HasSubstr("opening com11 (" + (dir / "dosdevices/com11") + ") at 38400 baud\n"));
  EXPECT_THAT(output, Not(HasSubstr("com11:"))) << "no prefixes and no table with one port";
  EXPECT_THAT(output, Not(HasSubstr("outcome")));
  const std::map<int, Json> ports = ReportByPort(dir);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports.at(11).at("outcome"), "complete");
  EXPECT_EQ(ports.at(11).at("blocks_sent"), 3);
  EXPECT_EQ(ports.at(11).at("resends"), 1);
}

// One port says what happens in its own words, from the sequencer's values, in order, and ends
// with the result line as several ports do; the window's labels and instructions stay in the
// report's texts.
TEST(ManyPorts, OnePortSaysWhatHappensInItsOwnWords) {
  TempDir dir;
  // One zero byte at 0x1234: one block, image sum FF01.
  WriteFile(dir / "fw.hex", ":0112340000B9\r\n:00000001FF\r\n");
  auto modem = StartModem(dir, 5, dir / "flash.bin", {"--once"}, "modem.err");
  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"5"}, dir / "fw.hex"), dir / "upload.err");
  const std::string output = upload.readAll();
  ASSERT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  const std::vector<std::string> inOrder = {
      "converting " + (dir / "fw.hex") + "\n",
      "firmware " + (dir / "fw.FWB") + ": 1 block, image sum FF01\n",
      "opening com5 (" + (dir / "dosdevices/com5") + ") at 38400 baud\n",
      "waiting for the modem to answer (1 block to send)\n",
      "the modem is erasing its flash\n",
      "block 1 of 1\n",
      "the block sent; waiting for the modem to confirm\n",
      "complete: the modem has the firmware, 1 of 1 block in ",
      "result: 1/1 complete\n",
  };
  std::size_t at = 0;
  for (const std::string& line : inOrder) {
    const std::size_t found = output.find(line, at);
    ASSERT_NE(found, std::string::npos) << "no \"" << line << "\" after " << output.substr(0, at) << "\nin\n" << output;
    at = found + line.size();
  }
  EXPECT_TRUE(output.ends_with("result: 1/1 complete\n")) << output;
  for (const char* window : {"Click on <", "Processing", "choose another", "Port is open", "Sending block"}) {
    EXPECT_THAT(output, Not(HasSubstr(window)));
  }
  EXPECT_EQ(ReadFile(dir / "upload.err"), "");
  const Json texts = ReportByPort(dir).at(5).at("texts");
  EXPECT_NE(std::find(texts.begin(), texts.end(), Json(kComplete)), texts.end()) << texts.dump();
}

// Whatever prints the ports' lines (one port or several, to a pipe or on a terminal, the table at
// the end), they are fwbtool's own words: no text the window shows while it runs, none of the
// labels the report keeps in each port's texts. A HEX file, erase errors, resends, a FAILED, a
// hang-up and a port that does not open bring out every kind of line.
TEST(ManyPorts, NoPrintedLineOfAPortIsTheWindowsText) {
  const char* const window[] = {"Opening Com Port", "Port is open", "Port did not open", "Set the modem baud rate",
                                "Click on <", "Upload will be", "Please, wait", "Got READY", "DO NOT INTERRUPT",
                                "Erasing...", "Erase complete", "Sending block", "Upload done", "Software Upload",
                                "The 750 will re-boot", "Time taken", "Upload HALTED", "Upload failed",
                                "Timed out ", "Processing .", "Data file conversion", "choose another file",
                                "Connection to the modem lost"};
  struct Case {
    const char* what;
    std::vector<std::string> ports;
    bool terminal;
  };
  const Case cases[] = {
      {"one port to a pipe", {"1"}, false},
      {"one port on a terminal", {"1"}, true},
      {"several ports to a pipe", {"1-4", "200"}, false},
      {"several ports on a terminal", {"1-4", "200"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "fw.hex", IntelHex(RandomImage(6, 36)));
    auto resending = StartModem(dir, 1, dir / "flash1.bin", {"--once", "--erase-errors", "1", "--resend-every", "3"}, "1.err");
    auto failing = StartModem(dir, 2, dir / "flash2.bin", {"--fail-at", "2"}, "2.err");
    auto dropping = StartModem(dir, 3, dir / "flash3.bin", {"--hangup-at", "2"}, "3.err");
    auto good = StartModem(dir, 4, dir / "flash4.bin", {"--once"}, "4.err");
    std::string out;
    if (c.terminal) {
      out = RunOnATerminal(ManyArgs(dir, c.ports, dir / "fw.hex"), dir / "upload.err").first;
    } else {
      ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, c.ports, dir / "fw.hex"), dir / "upload.err");
      out = upload.readAll(60s);
      upload.waitExit(20s);
    }
    ASSERT_THAT(out, HasSubstr("\nresult: ")) << ReadFile(dir / "upload.err");
    EXPECT_THAT(out, HasSubstr("converting " + (dir / "fw.hex")));
    EXPECT_THAT(out, HasSubstr("complete: the modem has the firmware"));
    for (const char* phrase : window) EXPECT_THAT(out, Not(HasSubstr(phrase))) << out;
    for (const auto& [port, entry] : ReportByPort(dir)) {
      SCOPED_TRACE(port);
      EXPECT_FALSE(entry.at("texts").empty()) << "the labels stay in the report";
      for (const Json& text : entry.at("texts")) EXPECT_THAT(out, Not(HasSubstr(text.get<std::string>())));
    }
  }
}

// A port given by its device's path (a link, as /dev/serial/by-id/... names are) is opened as
// it is and named as given, in what is printed and in the report, with the short options and
// the =value forms.
TEST(ManyPorts, APortGivenByItsDevicePathIsNamedAsGiven) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 23));
  auto modem = StartModem(dir, 11, dir / "flash.bin", {"--once"}, "modem.err");
  fs::create_directory(dir.path / "empty");
  const std::string device = dir / "dosdevices/com11";
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "-p", device, "--dosdevices=" + (dir / "empty"), "-r", dir / "report.json",
                       "-b", "38400", "-t=M+C", dir / "fw.bin"},
                      dir / "upload.err");
  const std::string output = upload.readAll();
  ASSERT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  EXPECT_THAT(output, HasSubstr(device));
  const Json report = Json::parse(ReadFile(dir / "report.json"));
  EXPECT_EQ(report.at("ports_asked"), device);
  ASSERT_EQ(report.at("ports").size(), 1u);
  EXPECT_EQ(report.at("ports").at(0).at("device"), device);
  EXPECT_EQ(report.at("ports").at(0).at("outcome"), "complete");
  EXPECT_EQ(ReadFile(dir / "flash.bin"), FlashOf(ReadFile(dir / "fw.bin")));
}


// The outcome comes from how the run ended: a loader that answers FAILED and then hangs up has
// failed the upload (the window shows it halted); the line is lost only after that.
TEST(ManyPorts, FailedThenAHangUpIsFailed) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(4, 21));
  ScriptedLoader loader(dir / "dosdevices/com4", {{"SEND\r\n", std::string("FAILED\r\n") + ScriptedLoader::kHangUp}});
  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"4"}, dir / "fw.bin"), dir / "upload.err");
  const std::string output = upload.readAll();
  EXPECT_EQ(upload.waitExit(), 1) << output;
  EXPECT_THAT(output, HasSubstr("failed: the modem answered FAILED to a block"));
  const Json port = ReportByPort(dir).at(4);
  EXPECT_EQ(port.at("outcome"), "failed");
  ASSERT_FALSE(port.at("errors").empty());
  EXPECT_EQ(port.at("errors").back(), "Upload failed") << port.at("errors");
}

// The report is written beside its place and put there whole when the run ends: the report of
// the last run stays until then, even when this run is killed.
TEST(ManyPorts, AReportIsPutInPlaceOnlyWhenItIsWhole) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(10, 22));
  auto silent = StartModems(dir, 2, 1, {"--silent-after", "2"});
  WriteFile(dir / "report.json", "the last run's report\n");
  {
    ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"1-2"}, dir / "fw.bin"), dir / "upload.err");
    std::string seen;
    ASSERT_TRUE(SeeAll(upload, {"com1: block 2 of", "com2: block 2 of"}, seen)) << ReadFile(dir / "upload.err");
    EXPECT_EQ(ReadFile(dir / "report.json"), "the last run's report\n");
    upload.signal(SIGKILL);
    upload.waitExit();
  }
  EXPECT_EQ(ReadFile(dir / "report.json"), "the last run's report\n");
  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"1-2"}, dir / "fw.bin"), dir / "upload.err");
  std::string seen;
  ASSERT_TRUE(SeeAll(upload, {"com1: block 2 of", "com2: block 2 of"}, seen)) << ReadFile(dir / "upload.err");
  upload.signal(SIGINT);
  EXPECT_EQ(upload.waitExit(20s), 130);
  EXPECT_EQ(ReportByPort(dir).at(2).at("outcome"), "interrupted");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "report.json.tmp"));
}

// The names of what the run in `dir` keeps meanwhile: its report's temporary files beside it, and
// the private folders of its firmware's copy in dir/tmp (its TMPDIR).
std::vector<std::string> RunFilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) {
    if (e.path().extension() == ".tmp") names.push_back(e.path().filename().string());
  }
  for (const auto& e : fs::directory_iterator(dir.path / "tmp")) names.push_back("tmp/" + e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A run killed outright (SIGKILL, a power cut) leaves its report's temporary file and its
// firmware's private copy; the next run of the user removes them once their maker is gone, and
// never what a run that still goes on keeps.
TEST(ManyPorts, WhatAKilledRunLeftIsRemovedByTheNextRun) {
  TempDir dir;
  fs::create_directory(dir.path / "tmp");
  const ScopedEnv tmp("TMPDIR", dir / "tmp");
  WriteFile(dir / "fw.bin", RandomImage(10, 30));
  auto silent = StartModems(dir, 4, 1, {"--silent-after", "2"});
  auto sending = [&](ChildProcess& upload, int first) {
    std::string seen;
    const std::string a = "com" + std::to_string(first) + ": block 2 of";
    const std::string b = "com" + std::to_string(first + 1) + ": block 2 of";
    return SeeAll(upload, {a, b}, seen);
  };
  std::vector<std::string> killedLeft;
  {
    ChildProcess killed(BinPath("fwbtool"), ManyArgs(dir, {"1-2"}, dir / "fw.bin"), dir / "killed.err");
    ASSERT_TRUE(sending(killed, 1)) << ReadFile(dir / "killed.err");
    killed.signal(SIGKILL);
    EXPECT_EQ(killed.waitExit(20s), 128 + SIGKILL);
    killedLeft = RunFilesIn(dir);
    ASSERT_EQ(killedLeft.size(), 2u) << "a report's temporary file and a private folder";
  }
  // The next run takes the killed one's leftovers away, and keeps its own while it runs.
  ChildProcess running(BinPath("fwbtool"), ManyArgs(dir, {"3-4"}, dir / "fw.bin"), dir / "running.err");
  ASSERT_TRUE(sending(running, 3)) << ReadFile(dir / "running.err");
  const std::vector<std::string> runningKeeps = RunFilesIn(dir);
  ASSERT_EQ(runningKeeps.size(), 2u);
  for (const std::string& name : killedLeft) EXPECT_FALSE(std::count(runningKeeps.begin(), runningKeeps.end(), name)) << name;

  // One more run, while that one still goes: the running one's files stay.
  auto modem = StartModem(dir, 5, dir / "flash-com5.bin", {"--once"}, "modem5.err");
  std::vector<std::string> args = ManyArgs(dir, {"5"}, dir / "fw.bin");
  args[args.size() - 2] = dir / "other.json";
  ChildProcess quick(BinPath("fwbtool"), args, dir / "quick.err");
  quick.readAll();
  EXPECT_EQ(quick.waitExit(), 0) << ReadFile(dir / "quick.err");
  EXPECT_EQ(RunFilesIn(dir), runningKeeps);

  running.signal(SIGINT);
  running.readAll(20s);
  EXPECT_EQ(running.waitExit(20s), 130);
  EXPECT_EQ(RunFilesIn(dir), std::vector<std::string>{});
}

// A stop request ends a write that waits on a line that takes no bytes at once, with one port
// and with several; each port is closed and the report written, also when a second Ctrl-C
// follows at once.
TEST(ManyPorts, AStopRequestEndsAWriteWaitAtOnce) {
  for (const std::vector<std::string>& ports : {std::vector<std::string>{"3"}, std::vector<std::string>{"3-4"}}) {
    SCOPED_TRACE(ports.front());
    TempDir dir;
    WriteFile(dir / "fw.bin", RandomImage(40, 23));
    ScriptedLoader deaf3(dir / "dosdevices/com3", {{}, true});
    ScriptedLoader deaf4(dir / "dosdevices/com4", {{}, true});
    ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, ports, dir / "fw.bin"), dir / "upload.err");
    // A write has timed out once the first error is out; the next block's write waits then.
    const auto deadline = Clock::now() + 60s;
    while (ReadFile(dir / "upload.err").empty() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(ReadFile(dir / "upload.err").empty()) << "no write timed out";
    std::this_thread::sleep_for(300ms);
    upload.signal(SIGINT);
    // With several ports, the operator insists at once: that ends it too, the report whole. (A
    // second SIGINT may arrive as one with the first; SIGTERM is always a request of its own.)
    if (ports.front() == "3-4") upload.signal(SIGTERM);
    const auto interrupted = Clock::now();
    upload.readAll(20s);
    EXPECT_EQ(upload.waitExit(20s), 130);
    EXPECT_LT(Clock::now() - interrupted, 3s) << "the stop waited for the writes";
    const std::map<int, Json> report = ReportByPort(dir);
    EXPECT_EQ(report.size(), ports.front() == "3" ? 1u : 2u);
    EXPECT_EQ(report.at(3).at("outcome"), "interrupted");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
    }
  }
}

// The terminal hanging up (a dropped ssh connection) ends the run as Ctrl-C does; a closed pipe
// on standard output stops no port. Either way the report holds every port.
TEST(ManyPorts, AHangUpOrAClosedPipeStillLeavesTheReport) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(4, 24));
  {
    auto silent = StartModems(dir, 2, 1, {"--silent-after", "2"});
    ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"1-2"}, dir / "fw.bin"), dir / "upload.err");
    std::string seen;
    ASSERT_TRUE(SeeAll(upload, {"com1: block 2 of", "com2: block 2 of"}, seen)) << ReadFile(dir / "upload.err");
    upload.signal(SIGHUP);
    EXPECT_EQ(upload.waitExit(20s), 130);
    const std::map<int, Json> report = ReportByPort(dir);
    EXPECT_EQ(report.at(1).at("outcome"), "interrupted");
    EXPECT_EQ(report.at(2).at("outcome"), "interrupted");
  }
  auto modems = StartModems(dir, 2, 5, {"--once"});
  std::string command = "{ '" + BinPath("fwbtool") + "'";
  for (const std::string& a : ManyArgs(dir, {"5-6"}, dir / "fw.bin")) command += " '" + a + "'";
  command += " 2>'" + (dir / "upload.err") + "'; echo $? >'" + (dir / "status") + "'; } | head -1 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "status"), "0\n") << ReadFile(dir / "upload.err");
  const std::map<int, Json> report = ReportByPort(dir);
  EXPECT_EQ(report.at(5).at("outcome"), "complete");
  EXPECT_EQ(report.at(6).at("outcome"), "complete");
  EXPECT_TRUE(ReadFile(dir / "flash-com6.bin") == FlashOf(RandomImage(4, 24)));
}

// Many ports with their capture files need more descriptors than the usual soft limit: it is
// raised; where even the hard limit is too low nothing opens, and one line says how many fit.
// Each capture file of --capture-dir names the run first.
TEST(ManyPorts, AsManyPortsAsTheLimitOfOpenFilesAllows) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 25));
  auto modems = StartModems(dir, 20, 1, {"--once"});
  auto shell = [&](const std::string& limit, const std::string& ports) {
    std::string command = "ulimit " + limit + " && exec '" + BinPath("fwbtool") + "'";
    std::vector<std::string> args = ManyArgs(dir, {ports}, dir / "fw.bin");
    args.insert(args.end() - 1, {"--capture-dir", dir / "captures/new"});
    for (const std::string& a : args) command += " '" + a + "'";
    return std::vector<std::string>{"-c", command};
  };
  ChildProcess refused("/bin/sh", shell("-n 64", "1-20"), dir / "refused.err");
  EXPECT_EQ(refused.readAll(), "");
  EXPECT_EQ(refused.waitExit(), 1);
  EXPECT_THAT(ReadFile(dir / "refused.err"), testing::MatchesRegex("fwbtool: 20 ports do not fit in this process's limit "
                                                                   "of 64 open files; [0-9] ports fit\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "captures"));

  ChildProcess upload("/bin/sh", shell("-Sn 64", "1-20"), dir / "upload.err");
  const std::string output = upload.readAll(120s);
  EXPECT_EQ(upload.waitExit(), 0) << output << ReadFile(dir / "upload.err");
  EXPECT_THAT(output, HasSubstr("result: 20/20 complete\n"));
  // The capture file's milliseconds are not padded ("14:02:03:7").
  const std::regex runLine(R"(\[start\]\r\n\d\d:\d\d:\d\d:\d{1,3}\[run\]run \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ file )" +
                           std::regex_replace(dir / "fw.bin", std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"( port com(\d+)\r\n)");
  for (int port = 1; port <= 20; ++port) {
    const std::string capture = ReadFile(dir / ("captures/new/Capture-com" + std::to_string(port) + ".txt"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(capture, m, runLine)) << capture.substr(0, 300);
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(m[1], std::to_string(port));
  }
}

// --give-up-after stops what still runs then as "timed out"; the rest keeps its outcome, and
// the exit status is that of a failed port, not of an interrupt.
TEST(ManyPorts, GiveUpAfterStopsWhatStillRunsAsTimedOut) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(3, 26));
  auto good = StartModem(dir, 1, dir / "flash-com1.bin", {"--once"}, "good.err");
  auto silent = StartModem(dir, 2, dir / "silent.bin", {"--silent-after", "2"}, "silent.err");
  std::vector<std::string> args = ManyArgs(dir, {"1-2"}, dir / "fw.bin");
  args.insert(args.end() - 1, {"--give-up-after", "15"});
  ChildProcess upload(BinPath("fwbtool"), args, dir / "upload.err");
  const std::string output = upload.readAll(60s);
  EXPECT_EQ(upload.waitExit(), 1) << output;
  EXPECT_TRUE(output.ends_with("\nresult: 1/2 complete; timed out com2\n")) << output;
  const std::map<int, Json> report = ReportByPort(dir);
  EXPECT_EQ(report.at(1).at("outcome"), "complete");
  EXPECT_EQ(report.at(2).at("outcome"), "timed out");
  EXPECT_EQ(report.at(2).at("blocks_sent"), 2);

  for (const char* bad : {"0", "-3", "ten", "604801"}) {
    std::vector<std::string> wrong = ManyArgs(dir, {"1-2"}, dir / "fw.bin");
    wrong.insert(wrong.end() - 1, {"--give-up-after", bad});
    ChildProcess refused(BinPath("fwbtool"), wrong, dir / "refused.err");
    EXPECT_EQ(refused.waitExit(), 2) << bad;
    EXPECT_THAT(ReadFile(dir / "refused.err"), HasSubstr("--give-up-after needs seconds from 1 to 604800"));
  }
}

// The pacing's options are taken as the help says and refused otherwise, before any port opens:
// a gap beyond 50 ms, one that is no number, a pacing without a name, and a gap with the ticks
// (which decide when a block leaves there).
TEST(ManyPorts, PacingOptionsOutsideTheirRangeAreRefused) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 27));
  const struct {
    std::vector<std::string> options;
    const char* says;
  } cases[] = {
      {{"--gap", "51"}, "--gap needs milliseconds from 0 to 50, not 51"},
      {{"--gap", "-1"}, "--gap needs milliseconds from 0 to 50, not -1"},
      {{"--gap", "ten"}, "--gap needs milliseconds from 0 to 50, not ten"},
      {{"--pace", "fast"}, "--pace must be request or ticks, not fast"},
      {{"--pace", "ticks", "--gap", "10"}, "--gap is for --pace request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = ManyArgs(dir, {"1-2"}, dir / "fw.bin");
    args.insert(args.end() - 1, c.options.begin(), c.options.end());
    ChildProcess refused(BinPath("fwbtool"), args, dir / "refused.err");
    EXPECT_EQ(refused.waitExit(), 2);
    EXPECT_THAT(ReadFile(dir / "refused.err"), HasSubstr(c.says));
  }
}

// The live part on a terminal of 80x24 with 32 ports, and of 30 columns: never more rows than
// the terminal has below its top (or the cursor could not go back over them, and every redraw
// would push rows into the scrollback), none wider than it, and every port shown.
TEST(ManyPorts, TheLivePartFitsASmallTerminal) {
  struct Case {
    unsigned short columns, rows;
    int ports;
  };
  for (const Case c : {Case{80, 24, 32}, Case{30, 24, 2}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    TempDir dir;
    WriteFile(dir / "fw.bin", RandomImage(3, 27));
    auto modems = StartModems(dir, c.ports, 1, {"--once"});
    const auto [out, status] = RunOnATerminal(ManyArgs(dir, {"1-" + std::to_string(c.ports)}, dir / "fw.bin"),
                                              dir / "upload.err", c.columns, c.rows);
    EXPECT_EQ(status, 0) << ReadFile(dir / "upload.err");
    const std::size_t summary = out.find("port   outcome");
    ASSERT_NE(summary, std::string::npos) << out;
    const std::string live = out.substr(0, summary);
    // Each frame: the cursor back over what was drawn, then the rows.
    const std::regex back("\x1b\\[(\\d+)F\x1b\\[J");
    std::vector<std::string> frames;
    std::size_t from = live.find("\x1b[");
    ASSERT_NE(from, std::string::npos) << out;
    for (auto it = std::sregex_iterator(live.begin(), live.end(), back); it != std::sregex_iterator(); ++it) {
      EXPECT_LE(std::stoi((*it)[1]), c.rows - 1);
      frames.push_back(live.substr(from, static_cast<std::size_t>(it->position(0)) - from));
      from = static_cast<std::size_t>(it->position(0) + it->length(0));
    }
    frames.push_back(live.substr(from));
    bool firstPortShown = false;
    for (const std::string& frame : frames) {
      std::size_t rows = 0;
      for (std::size_t at = 0, end; (end = frame.find('\n', at)) != std::string::npos; at = end + 1, ++rows) {
        std::string row = frame.substr(at, end - at);
        std::erase(row, '\r');  // the terminal's own line end
        EXPECT_LE(row.size(), c.columns - 1u) << row;
        firstPortShown = firstPortShown || row.starts_with("com1 ");
      }
      EXPECT_LE(rows, c.rows - 1u);
    }
    EXPECT_TRUE(firstPortShown);
    if (c.ports > c.rows) {
      EXPECT_THAT(live, testing::ContainsRegex("\\+[0-9]+ more: "));
    }
  }
}
}  // namespace
}  // namespace qrv::testsupport
