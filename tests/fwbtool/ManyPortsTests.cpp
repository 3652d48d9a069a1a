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

#include "drills/DrillSupport.h"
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

// The modems --count K on DIR/dosdevices/comFIRST ..., each with its flash DIR/flash-comN.bin.
std::unique_ptr<ChildProcess> StartModems(const TempDir& dir, int count, int first, std::vector<std::string> more) {
  std::vector<std::string> args = {"--count",  std::to_string(count), "--first", std::to_string(first),
                                   "--link",   dir / "dosdevices/com",  "--flash", dir / "flash.bin"};
  args.insert(args.end(), more.begin(), more.end());
  auto modems = std::make_unique<ChildProcess>(BinPath("qrv750-modem"), args, dir / "modems.err");
  for (int i = 0; i < count; ++i) {
    auto ready = modems->readLine();
    EXPECT_TRUE(ready && ready->find("listening on") != std::string::npos) << ReadFile(dir / "modems.err");
  }
  return modems;
}

// Outcome of each port in the report, by port number.
std::map<int, Json> ReportByPort(const TempDir& dir) {
  std::map<int, Json> byPort;
  const Json report = Json::parse(ReadFile(dir / "report.json"));
  EXPECT_EQ(report.value("fwbtool", ""), qrv::kVersion);  // which fwbtool wrote it
  for (const Json& entry : report.at("ports")) byPort[entry.at("port").get<int>()] = entry;
  return byPort;
}

// Reads the prefixed lines until every one of `ends` has been seen.
bool SeeAll(ChildProcess& upload, std::vector<std::string> ends, std::string& seen,
            std::chrono::milliseconds patience = 60s) {
  const auto deadline = Clock::now() + patience;
  while (!ends.empty()) {
    auto line = upload.readLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!line) return false;
    seen += *line + "\n";
    std::erase_if(ends, [&](const std::string& end) { return line->starts_with(end); });
  }
  return true;
}

// Eight modems and a port with none: five complete, one answers FAILED, one hangs up, one falls
// silent (which only Ctrl-C ends, as with one port) and one port does not open. Each ends on its
// own; the five flashes are the image, and the report says which port did what.
TEST(ManyPorts, EachPortEndsOnItsOwnAndTheReportSaysHow) {
  TempDir dir;
  const std::string image = RandomImage(10, 15);
  WriteFile(dir / "fw.bin", image);
  auto good = StartModems(dir, 5, 1, {"--once"});
  auto failing = StartModem(dir, 6, dir / "failed.bin", {"--fail-at", "3"}, "failing.err");
  auto dropping = StartModem(dir, 7, dir / "lost.bin", {"--hangup-at", "3"}, "dropping.err");
  auto silent = StartModem(dir, 8, dir / "silent.bin", {"--silent-after", "3"}, "silent.err");

  const auto started = Clock::now();
  // Port 200 has no link, and its fallback /dev/ttyS199 is on no machine.
  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"1-5", "6,7", "8,200"}, dir / "fw.bin"), dir / "upload.err");
  std::string seen;
  const bool allButTheSilentEnded = SeeAll(upload,
                                           {"com1: The 750 will re-boot. Upload is complete",
                                            "com2: The 750 will re-boot. Upload is complete",
                                            "com3: The 750 will re-boot. Upload is complete",
                                            "com4: The 750 will re-boot. Upload is complete",
                                            "com5: The 750 will re-boot. Upload is complete",
                                            "com6: Upload HALTED. Time taken: ",
                                            "com7: Connection to the modem lost, upload stopped",
                                            "com8: Sending block 3 of 10...",
                                            "com200: Port did not open on Com 200 at 38400 baud"},
                                           seen);
  ASSERT_TRUE(allButTheSilentEnded) << seen << ReadFile(dir / "upload.err");
  EXPECT_TRUE(upload.keepsRunningFor(1s)) << "the silent modem is still waited for";
  upload.signal(SIGINT);
  const std::string rest = upload.readAll(20s);
  EXPECT_EQ(upload.waitExit(20s), 130) << rest;
  ExpectNoSpinning(upload.cpuSeconds(), std::chrono::duration<double>(Clock::now() - started).count());

  // The conversion is shown once, before any port opens; a port's lines carry its name.
  EXPECT_EQ(seen.find("Data file conversion complete"), seen.rfind("Data file conversion complete"));
  EXPECT_LT(seen.find("Data file conversion complete"), seen.find("com1: Opening Com Port..."));
  // The summary table: each port's outcome and its last word on it.
  for (const char* row : {"com5   complete            10 of 10        0 ", "The 750 will re-boot. Upload is complete\n",
                          "com6   failed               3 of 10        0 ", "Upload failed\n",
                          "com7   connection lost      3 of 10        0 ", "Connection to the modem lost, upload stopped\n",
                          "com8   interrupted          3 of 10        0 ", "Sending block 3 of 10...\n",
                          "com200 not opened            0 of 0        0 ",
                          "Com 200 does not exist on this computer (see fwbtool ports)\n"}) {
    EXPECT_THAT(rest, HasSubstr(row));
  }
  const std::string errors = ReadFile(dir / "upload.err");
  EXPECT_THAT(errors, HasSubstr("fwbtool: com200: Com 200 does not exist on this computer (see fwbtool ports)\n"
                                "fwbtool: com200: Com 200 is /dev/ttyS199\n"));
  EXPECT_THAT(errors, HasSubstr("fwbtool: interrupted; left waiting: com8\n"));

  const std::map<int, Json> ports = ReportByPort(dir);
  ASSERT_EQ(ports.size(), 9u);
  const std::map<int, std::string> outcome = {{1, "complete"}, {2, "complete"},        {3, "complete"},
                                              {4, "complete"}, {5, "complete"},        {6, "failed"},
                                              {7, "connection lost"}, {8, "interrupted"}, {200, "not opened"}};
  for (const auto& [port, expected] : outcome) {
    SCOPED_TRACE("com" + std::to_string(port));
    const Json& entry = ports.at(port);
    EXPECT_EQ(entry.at("outcome"), expected);
    EXPECT_EQ(entry.at("resends"), 0);
    if (port <= 5) {
      EXPECT_EQ(entry.at("blocks_sent"), 10);
      EXPECT_EQ(entry.at("texts").back(), kComplete);
      EXPECT_GT(entry.at("upload_seconds").get<double>(), 0);
      EXPECT_TRUE(ReadFile(dir / ("flash-com" + std::to_string(port) + ".bin")) == FlashOf(image))
          << "the flash received differs from the image";
    }
  }
  EXPECT_EQ(ports.at(6).at("texts").back(), "Click on <Close> button");
  EXPECT_THAT(ports.at(6).at("texts").dump(), HasSubstr("Upload failed"));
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

// Ctrl-C stops every port wherever it is: one in the middle of its blocks, one still asking for
// READY. Both ports are closed, the summary printed and the report written.
TEST(ManyPorts, AnInterruptStopsEveryUploadAndTheSummaryFollows) {
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(40, 16));
  auto paced = StartModem(dir, 2, dir / "paced.bin", {"--baud", "19200"}, "paced.err");
  auto deaf = StartModem(dir, 3, dir / "deaf.bin", {"--no-ready"}, "deaf.err");

  ChildProcess upload(BinPath("fwbtool"), ManyArgs(dir, {"2-3"}, dir / "fw.bin"), dir / "upload.err");
  std::string seen;
  ASSERT_TRUE(SeeAll(upload, {"com2: Sending block", "com3: Please, wait...."}, seen))
      << seen << ReadFile(dir / "upload.err");
  upload.signal(SIGINT);
  const auto interrupted = Clock::now();
  const std::string rest = upload.readAll(20s);
  EXPECT_EQ(upload.waitExit(20s), 130) << rest;
  EXPECT_LT(Clock::now() - interrupted, 5s);
  EXPECT_THAT(rest, HasSubstr("com2   interrupted"));
  EXPECT_THAT(rest, HasSubstr("com3   interrupted"));
  EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr("fwbtool: interrupted; left waiting: com2, com3\n"));
  const std::map<int, Json> ports = ReportByPort(dir);
  EXPECT_EQ(ports.at(2).at("outcome"), "interrupted");
  EXPECT_GT(ports.at(2).at("blocks_sent").get<int>(), 0);
  EXPECT_LT(ports.at(2).at("blocks_sent").get<int>(), 40);
  EXPECT_EQ(ports.at(3).at("outcome"), "interrupted");
  EXPECT_EQ(ports.at(3).at("upload_seconds"), nullptr);

  // Both ports are free again: the next upload opens them.
  ChildProcess next(BinPath("fwbtool"), ManyArgs(dir, {"2,3"}, dir / "fw.bin"), dir / "next.err");
  ASSERT_TRUE(SeeAll(next, {"com2: Port is open on Com 2", "com3: Port is open on Com 3"}, seen))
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
    const char* says;
  };
  TempDir dir;
  WriteFile(dir / "fw.bin", RandomImage(2, 17));
  const Case cases[] = {
      {{"1-3", "3"}, "report.json", 2, "fwbtool: port 3 is named twice\n"},
      {{"2,1,2"}, "report.json", 2, "fwbtool: port 2 is named twice\n"},
      {{"5-4"}, "report.json", 2, "fwbtool: port range 5-4 runs backwards\n"},
      {{"1", "2"}, "no-such-dir/report.json", 1, "fwbtool: File not found"},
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
  }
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
    EXPECT_THAT(output, Not(HasSubstr("Opening Com Port")));
    const std::map<int, Json> ports = ReportByPort(dir);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports.at(1).at("outcome"), "not opened");
    EXPECT_EQ(ports.at(2).at("outcome"), "not opened");
  }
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

// fwbtool with its standard output on a terminal 100 columns wide: everything it printed there
// (its standard error goes to a file), and its exit status.
std::pair<std::string, int> RunOnATerminal(const std::vector<std::string>& args, const std::string& errPath) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 40;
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
  EXPECT_THAT(output, HasSubstr("Port is open on Com 11 at 38400 baud\n"));
  EXPECT_THAT(output, Not(HasSubstr("com11:"))) << "no prefixes and no table with one port";
  EXPECT_THAT(output, Not(HasSubstr("outcome")));
  const std::map<int, Json> ports = ReportByPort(dir);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports.at(11).at("outcome"), "complete");
  EXPECT_EQ(ports.at(11).at("blocks_sent"), 3);
  EXPECT_EQ(ports.at(11).at("resends"), 1);
}

}  // namespace
}  // namespace qrv::testsupport
