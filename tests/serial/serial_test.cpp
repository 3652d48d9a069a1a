// TSerial over real pseudo-terminals: the test holds the master end and reaches the slave
// through a temporary dosdevices directory (comN -> /dev/pts/X).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Pty.h"
#include "line_speed.h"
#include "SerialSupport.h"
#include "platform/EventPump.h"
#include "serial/TSerial.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qrv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::ChildProcess;
using testsupport::TempDir;
using serial_test::Pty;
using serial_test::AllBytes;
using serial_test::ProcessCpuSeconds;

namespace {

// Threads of this process by name (a sanitizer may run threads of its own).
int ThreadsNamed(const std::string& name) {
  int n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

using Texts = std::vector<std::string>;

// A second process that opens the port (see port_holder.cpp) and holds it until destroyed.
class OtherProcess {
 public:
  explicit OtherProcess(const std::vector<std::string>& args)
      : process_(QRV_PORT_HOLDER, args, "", ChildProcess::Input::Pipe) {}
  // Lets go of the port before the test goes on.
  ~OtherProcess() {
    process_.closeInput();
    process_.waitExit();
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // What it printed up to its last line: the error texts, then "open" or "closed".
  Texts Outcome() {
    Texts lines;
    while (auto line = process_.readLine()) {
      lines.push_back(*line);
      if (*line == "open" || *line == "closed" || *line == "cannot drop privileges") break;
    }
    return lines;
  }

 private:
  ChildProcess process_;
};

class SerialTest : public ::testing::Test {
 protected:
  TempDir dir;
  Pty pty;
  QueuedEventPump pump;
  Texts errors;
  std::string received;
  TSerial serial{pump, [this](const std::string& text) { errors.push_back(text); }};

  void SetUp() override {
    serial.setDeviceDirectory(dir.path.string());
    // What the window sets before its first open.
    serial.setDataBits(d8bit);
    serial.setCheckParity(false);
    Link(1, pty);
    serial.setPort(1);
    serial.setBaudrate(19200);
  }

  void Link(int port, const Pty& p) {
    const fs::path link = dir.path / ("com" + std::to_string(port));
    fs::remove(link);
    fs::create_symlink(p.path, link);
  }

  // The report of a port that cannot be opened: the system's text, then the device.
  // A port whose device is not there says so and where to look; other failures give the
  // system's text. Either names the device the number stands for.
  static std::string OpenFailure(int code, int port, const std::string& device) {
    const std::string com = "Com " + std::to_string(port);
    const std::string first =
        code == ENOENT ? com + " does not exist on this computer (see fwbtool ports)" : std::string(std::strerror(code));
    return first + "\n" + com + " is " + device;
  }
  std::string LinkName(int port) const { return (dir.path / ("com" + std::to_string(port))).string(); }

  void CollectReceived() {
    serial.OnRxData = [this] { received += serial.ReadWaiting(); };
  }

  bool PumpUntil(const std::function<bool()>& done) { return serial_test::PumpUntil(pump, done); }

  void PumpFor(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
      pump.waitForPending(20);
      pump.processEvents();
    }
  }
};

TEST_F(SerialTest, DeviceNameIsTheDosdevicesEntryElseTheSerialDevice) {
  Link(12, pty);
  fs::create_symlink(dir.path / "unplugged-adapter", dir.path / "com5");
  struct Case {
    int port;
    std::string device;
  } cases[] = {
      {1, (dir.path / "com1").string()},
      {12, (dir.path / "com12").string()},
      {5, (dir.path / "com5").string()},  // dangling: still that port, not another
      {2, "/dev/ttyS1"},
      {19, "/dev/ttyS18"},
  };
  for (const auto& c : cases) EXPECT_EQ(serial.DeviceName(c.port), c.device) << c.port;
}

TEST_F(SerialTest, OpensARawEightBitLineAtTheBaudrate) {
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  EXPECT_TRUE(errors.empty());
  termios t{};
  ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
  EXPECT_EQ(::cfgetospeed(&t), B19200);
  EXPECT_EQ(t.c_cflag & CSIZE, CS8);
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(SerialTest, EveryValidBaudrateReopensTheLineAtThatSpeed) {
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  for (int baud : ValidBaudRates) {
    serial.setBaudrate(baud);
    EXPECT_TRUE(serial.IsOpen()) << baud;
    EXPECT_EQ(serial.Baudrate(), baud);
    EXPECT_EQ(LineSpeed(pty.slave), baud);
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Each setting: the value held keeps the open line and its unread characters; another value
// reopens it, which loses them.
TEST_F(SerialTest, SettingTheHeldValueKeepsTheLineAnotherReopensIt) {
  Link(2, pty);
  struct Case {
    const char* name;
    std::function<void(TSerial&)> same, other;
  } cases[] = {
      {"Baudrate", [](TSerial& s) { s.setBaudrate(19200); },
       [](TSerial& s) { s.setBaudrate(38400); }},
      {"Port", [](TSerial& s) { s.setPort(1); }, [](TSerial& s) { s.setPort(2); }},
      {"Parity", [](TSerial& s) { s.setParity(paNone); }, [](TSerial& s) { s.setParity(paEven); }},
      {"DataBits", [](TSerial& s) { s.setDataBits(d8bit); },
       [](TSerial& s) { s.setDataBits(d7bit); }},
      {"StopBits", [](TSerial& s) { s.setStopBits(st1bit); },
       [](TSerial& s) { s.setStopBits(st2bit); }},
      {"FlowMode", [](TSerial& s) { s.setFlowMode(fcNone); },
       [](TSerial& s) { s.setFlowMode(fcRTS_CTS); }},
      {"CheckParity", [](TSerial& s) { s.setCheckParity(false); },
       [](TSerial& s) { s.setCheckParity(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueuedEventPump ownPump;
    TSerial s(ownPump, [&](const std::string& text) { errors.push_back(text); });
    s.setDeviceDirectory(dir.path.string());
    s.setDataBits(d8bit);
    s.setCheckParity(false);
    s.setBaudrate(19200);
    s.OpenPort();
    ASSERT_TRUE(s.IsOpen());

    pty.Send("keep");
    ASSERT_TRUE(pty.WaitQueued(4));
    c.same(s);
    EXPECT_EQ(s.ReadWaiting(), "keep");

    pty.Send("lose");
    ASSERT_TRUE(pty.WaitQueued(4));
    c.other(s);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.ReadWaiting(), "");
    pty.Send("new");
    ASSERT_TRUE(pty.WaitQueued(3));
    EXPECT_EQ(s.ReadWaiting(), "new");
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(SerialTest, ABaudrateNotInTheListIsRefusedAndChangesNothing) {
  for (int bad : {9601, 0, -19200}) {
    SCOPED_TRACE(bad);
    serial.OpenPort();
    pty.Send("x");
    ASSERT_TRUE(pty.WaitQueued(1));
    errors.clear();
    serial.setBaudrate(bad);
    EXPECT_EQ(errors, Texts{"Baudrate is not valid"});
    EXPECT_EQ(serial.Baudrate(), 19200);
    EXPECT_TRUE(serial.IsOpen());
    EXPECT_EQ(LineSpeed(pty.slave), 19200);
    EXPECT_EQ(serial.ReadWaiting(), "x");  // not reopened
    serial.ClosePort();
  }
  // While closed the value is held all the same.
  serial.setBaudrate(9601);
  EXPECT_EQ(serial.Baudrate(), 19200);
}

TEST_F(SerialTest, ASecondHolderInThisProcessIsRefused) {
  CollectReceived();
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());

  Texts secondErrors;
  TSerial second(pump, [&](const std::string& text) { secondErrors.push_back(text); });
  second.setDeviceDirectory(dir.path.string());
  second.OpenPort();
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(secondErrors, Texts{OpenFailure(EBUSY, 1, LinkName(1))});
  EXPECT_EQ(second.ErrorCode(), EBUSY);

  // The first holder is undisturbed.
  pty.Send("still here");
  EXPECT_TRUE(PumpUntil([&] { return received.size() >= 10; }));
  EXPECT_EQ(received, "still here");

  // Once closed, the device is free for the other one.
  serial.ClosePort();
  secondErrors.clear();
  second.OpenPort();
  EXPECT_TRUE(second.IsOpen());
  EXPECT_TRUE(secondErrors.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(SerialTest, APortHeldByAnotherProcessIsRefusedUntilItLetsGo) {
  {
    OtherProcess holder({"port", dir.path.string(), "1"});
    ASSERT_EQ(holder.Outcome(), Texts{"open"});
    serial.OpenPort();
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(errors, Texts{OpenFailure(EBUSY, 1, LinkName(1))});
  }
  errors.clear();
  serial.OpenPort();
  EXPECT_TRUE(serial.IsOpen());
  EXPECT_TRUE(errors.empty());
}

// A program that opens the device without locking it is kept out by the terminal itself.
// Root passes that barrier, so the other program runs as nobody.
TEST_F(SerialTest, AnOpenPortIsClosedToProgramsThatDoNotLock) {
  ASSERT_EQ(::chmod(pty.path.c_str(), 0666), 0);
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  OtherProcess other({"plain", pty.path, "as-nobody"});
  const Texts outcome = other.Outcome();
  if (outcome == Texts{"cannot drop privileges"}) GTEST_SKIP() << "cannot run a process as nobody";
  EXPECT_EQ(outcome, (Texts{std::string("error: ") + std::strerror(EBUSY), "closed"}));
}

TEST_F(SerialTest, ADeviceWithoutPermissionGivesOneReport) {
  // Root ignores file modes, so the opening process runs as nobody.
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  ASSERT_EQ(::chmod(pty.path.c_str(), 0), 0);
  OtherProcess other({"port", dir.path.string(), "1", "as-nobody"});
  const Texts outcome = other.Outcome();
  if (outcome == Texts{"cannot drop privileges"}) GTEST_SKIP() << "cannot run a process as nobody";
  // The holder prints each line of the report; the last says what would let this user open it
  // (no group may, so it is the permission itself).
  EXPECT_EQ(outcome, (Texts{std::string("error: ") + std::strerror(EACCES), "Com 1 is " + LinkName(1),
                            "You may not open " + LinkName(1) + ": it needs read and write permission for you",
                            "closed"}));
}

TEST_F(SerialTest, APortWithoutDeviceIsReportedOnceAsNotifyErrorsSays) {
  fs::create_symlink(dir.path / "unplugged-adapter", dir.path / "com7");
  struct Case {
    TNotifyErrors mode;
    Texts boxes;
    std::vector<int> events;
  } cases[] = {
      {neDialog, {OpenFailure(ENOENT, 7, LinkName(7))}, {}},
      {neEvent, {}, {ENOENT}},
      {neNone, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Texts boxes;
    std::vector<int> events;
    TSerial s(pump, [&](const std::string& text) { boxes.push_back(text); });
    s.setDeviceDirectory(dir.path.string());
    s.setNotifyErrors(c.mode);
    s.OnError = [&](int code, const std::string& text) {
      events.push_back(code);
      EXPECT_EQ(text, OpenFailure(code, 7, LinkName(7)));
    };
    s.setPort(7);
    s.OpenPort();
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.ErrorCode(), ENOENT);
    PumpFor(100ms);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(events, c.events);
  }
}

// Without a dosdevices entry the port is the serial device of its number; the report says which.
TEST_F(SerialTest, APortWithoutEntryNamesItsSerialDeviceWhenItFails) {
  serial.setPort(19);
  serial.OpenPort();
  if (serial.IsOpen()) GTEST_SKIP() << "this machine has a /dev/ttyS18 that opens";
  EXPECT_EQ(errors, Texts{OpenFailure(serial.ErrorCode(), 19, "/dev/ttyS18")});
}

// A port whose name leads to no terminal device is refused by the open itself, named, with
// nothing written to what is there; a FIFO that nobody reads or writes does not hold the open.
TEST_F(SerialTest, ANameThatLeadsToNoSerialDeviceIsRefusedAtItsOpen) {
  testsupport::WriteFile((dir.path / "file").string(), "kept");
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    int port;
    std::function<void(const fs::path& entry)> make;
  } cases[] = {
      {"a regular file", 3, [](const fs::path& e) { testsupport::WriteFile(e.string(), "kept"); }},
      {"a link to a regular file", 4, [&](const fs::path& e) { fs::create_symlink(dir.path / "file", e); }},
      {"a link to /dev/null", 5, [](const fs::path& e) { fs::create_symlink("/dev/null", e); }},
      {"a FIFO", 6, [](const fs::path& e) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); }},
      {"a link to a FIFO", 7, [&](const fs::path& e) { fs::create_symlink(dir.path / "fifo", e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(LinkName(c.port));
    errors.clear();
    serial.setPort(c.port);
    serial.OpenPort();
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(serial.ErrorCode(), ENOTTY);
    EXPECT_EQ(serial.LastDevice(), LinkName(c.port));
    EXPECT_EQ(errors, Texts{LinkName(c.port) + " is not a serial port\nCom " + std::to_string(c.port) + " is " +
                            LinkName(c.port)});
  }
  EXPECT_EQ(testsupport::ReadFile((dir.path / "file").string()), "kept");
  EXPECT_EQ(testsupport::ReadFile(LinkName(3)), "kept");
}

// The device of an open is the name the open used: a link made or removed later changes what
// the number names, not what was opened.
TEST_F(SerialTest, LastDeviceIsTheNameTheOpenUsed) {
  EXPECT_EQ(serial.LastDevice(), "");
  serial.setPort(8);
  serial.OpenPort();
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(serial.LastDevice(), "/dev/ttyS7") << "a port that did not open keeps the name it tried";
  Link(8, pty);
  EXPECT_EQ(serial.LastDevice(), "/dev/ttyS7");
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  EXPECT_EQ(serial.LastDevice(), LinkName(8));
  fs::remove(LinkName(8));
  EXPECT_EQ(serial.DeviceName(8), "/dev/ttyS7");
  EXPECT_EQ(serial.LastDevice(), LinkName(8));
}

// With OnWriteStalled assigned, a write that runs out raises it instead of a report, with the
// time the writes began to run out; a write that goes through starts that time again.
TEST_F(SerialTest, AStalledWriteIsRaisedWithWhenTheWritesBeganToStall) {
  std::vector<Clock::time_point> stalls;
  serial.OnWriteStalled = [&](Clock::time_point since) { stalls.push_back(since); };
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  pty.StopOutput();
  while (serial.WriteText(std::string(1024, 'w'))) {
  }
  ASSERT_EQ(stalls.size(), 1u);
  EXPECT_FALSE(serial.WriteByte('b'));
  ASSERT_EQ(stalls.size(), 2u);
  EXPECT_EQ(stalls[1], stalls[0]) << "the second failure belongs to the same stall";
  EXPECT_EQ(serial.ErrorCode(), ETIMEDOUT);
  EXPECT_TRUE(errors.empty());

  pty.ResumeOutput();
  pty.Drain();
  EXPECT_TRUE(PumpUntil([&] { return serial.WriteByte('c'); }));
  pty.StopOutput();
  while (serial.WriteText(std::string(1024, 'w'))) {
  }
  ASSERT_EQ(stalls.size(), 3u);
  EXPECT_GT(stalls[2], stalls[1]) << "a write that went through ended the stall";
  EXPECT_TRUE(errors.empty());
}

TEST_F(SerialTest, ClosingAClosedPortDoesNothing) {
  serial.ClosePort();
  EXPECT_FALSE(serial.IsOpen());
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  serial.ClosePort();
  serial.ClosePort();
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(serial.ErrorCode(), 0);
}

TEST_F(SerialTest, ReadWaitingHandsOverAtMostTheBudgetInArrivalOrder) {
  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += static_cast<char>((i * 7 + i / 256) & 0xFF);
  struct Case {
    std::uint16_t rxQueueSize;
  } cases[] = {{1024}, {10}};
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rxQueueSize);
    serial.setRxQueueSize(c.rxQueueSize);
    const std::size_t budget = std::size_t{c.rxQueueSize} + 1;
    pty.Send(sent);
    ASSERT_TRUE(pty.WaitQueued(static_cast<int>(sent.size())));
    std::string got;
    for (;;) {
      const std::string part = serial.ReadWaiting();
      if (part.empty()) break;
      EXPECT_EQ(part.size(), std::min(budget, sent.size() - got.size()));
      got += part;
    }
    EXPECT_EQ(got, sent);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(SerialTest, EveryByteValuePassesUnchangedBothWays) {
  const std::string bytes = AllBytes();
  CollectReceived();
  serial.setBaudrate(38400);
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());

  pty.Send(bytes + bytes);
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 512; }));
  EXPECT_EQ(received, bytes + bytes);

  serial.WriteText(bytes);
  EXPECT_EQ(pty.Receive(256), bytes);
  for (int value = 0; value < 256; ++value) serial.WriteByte(value);
  serial.WriteByte(0x10D);  // only the low 8 bits leave
  EXPECT_EQ(pty.Receive(257), bytes + "\r");
  EXPECT_TRUE(errors.empty());
}

// The device takes no bytes, so the write waits for its whole bound.
TEST_F(SerialTest, WriteTextWaitsForItsBoundThenReportsOnce) {
  struct Case {
    int baud;
    std::size_t length;
    int boundMs;
  } cases[] = {
      {19200, 700, 700},  // 1 ms per character
      {38400, 700, 500},  // no time per character: the floor
      {19200, 8, 500},    // "UP BULK" and its carriage return
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    SCOPED_TRACE(c.length);
    Pty line;
    Link(1, line);
    errors.clear();
    serial.setBaudrate(c.baud);
    serial.OpenPort();
    ASSERT_TRUE(serial.IsOpen());
    line.StopOutput();
    const auto start = Clock::now();
    serial.WriteText(std::string(c.length, 'w'));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(waited.count(), c.boundMs - 5);
    EXPECT_LE(waited.count(), c.boundMs + 400);
    EXPECT_EQ(errors, Texts{std::strerror(ETIMEDOUT)});
    EXPECT_EQ(serial.ErrorCode(), ETIMEDOUT);
    serial.ClosePort();
  }
}

TEST_F(SerialTest, AHangUpIsReportedOnceAndTheThreadSleepsAfterIt) {
  CollectReceived();
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  pty.Send("last words");
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 10; }));
  pty.CloseMaster();
  ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, Texts{std::string(std::strerror(EIO)) + "\nThe modem's line was lost (cable or adapter unplugged?)"});

  // A second of pumping: no more reports, and the process hardly uses the processor.
  const double cpuBefore = ProcessCpuSeconds();
  PumpFor(1000ms);
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.2);
  EXPECT_EQ(errors.size(), 1u);

  // What fails later for the same reason is not reported again.
  serial.WriteByte('x');
  serial.WriteText("UP MC\r");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_TRUE(serial.IsOpen());

  serial.ClosePort();
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(errors.size(), 1u);

  // A new device on the same port works as before.
  Pty replacement;
  Link(1, replacement);
  received.clear();
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  replacement.Send("hello again");
  EXPECT_TRUE(PumpUntil([&] { return received.size() >= 11; }));
  EXPECT_EQ(received, "hello again");
  serial.WriteText("ok");
  EXPECT_EQ(replacement.Receive(2), "ok");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SerialTest, CharactersLeftByTheHandlerBringAnotherEventWithoutSpinning) {
  serial.OnRxData = [&] { received += serial.ReadByte(); };
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  pty.Send("one at a time");
  EXPECT_TRUE(PumpUntil([&] { return received.size() >= 13; }));
  EXPECT_EQ(received, "one at a time");

  // A handler that takes nothing leaves the characters readable; the thread must not spin on
  // them, and they are still there for a later read.
  int events = 0;
  serial.OnRxData = [&] { ++events; };
  pty.Send("left");
  ASSERT_TRUE(PumpUntil([&] { return events > 0; }));
  const double cpuBefore = ProcessCpuSeconds();
  PumpFor(1000ms);
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.2);
  EXPECT_EQ(serial.ReadWaiting(), "left");
  EXPECT_TRUE(errors.empty());
}

// The handler may run pending events itself (a modal box does); another data event must not
// start inside it, and none runs anywhere but on the pumping thread.
TEST_F(SerialTest, OnRxDataRunsOnlyOnThePumpingThreadOneAtATime) {
  const auto owner = std::this_thread::get_id();
  int depth = 0, deepest = 0, strangers = 0;
  serial.OnRxData = [&] {
    if (std::this_thread::get_id() != owner) ++strangers;
    deepest = std::max(deepest, ++depth);
    received += serial.ReadWaiting();
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(1ms);
      pump.processEvents();
    }
    --depth;
  };
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());

  std::string sent;
  for (int i = 0; i < 4000; ++i) sent += static_cast<char>(i % 251);
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size(); at += 100) {
      pty.Send(sent.substr(at, 100));
      std::this_thread::sleep_for(1ms);
    }
  });
  const bool all = PumpUntil([&] { return received.size() >= sent.size(); });
  writer.join();
  EXPECT_TRUE(all);
  EXPECT_EQ(received, sent);
  EXPECT_EQ(strangers, 0);
  EXPECT_EQ(deepest, 1);
  EXPECT_TRUE(errors.empty());
}

// A data event that waits for the pump, or one whose handler is running, must not hold up
// ClosePort for its 7.5 s bound; the event that was not taken up is dropped.
TEST_F(SerialTest, ClosePortDoesNotWaitForADataHandler) {
  int handled = 0;
  serial.OnRxData = [&] { ++handled; };
  serial.OpenPort();
  pty.Send("pending");
  ASSERT_TRUE(pump.waitForPending(5000));
  auto start = Clock::now();
  serial.ClosePort();
  EXPECT_LT(Clock::now() - start, 2s);
  PumpFor(50ms);
  EXPECT_EQ(handled, 0);

  Clock::duration inside{};
  serial.OnRxData = [&] {
    ++handled;
    const auto t = Clock::now();
    serial.ClosePort();
    inside = Clock::now() - t;
  };
  serial.OpenPort();
  pty.Send("close from the handler");
  ASSERT_TRUE(PumpUntil([&] { return handled > 0; }));
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_LT(inside, 2s);
  PumpFor(50ms);
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SerialTest, DestroyingAnOpenPortEndsItsThread) {
  const int threads = ThreadsNamed("serial-events");
  int handled = 0;
  auto s = std::make_unique<TSerial>(pump, [](const std::string&) {});
  s->setDeviceDirectory(dir.path.string());
  s->OnRxData = [&] { ++handled; };
  s->OpenPort();
  ASSERT_TRUE(s->IsOpen());
  EXPECT_EQ(ThreadsNamed("serial-events"), threads + 1);
  // Even with a data event waiting for the pump.
  pty.Send("unread");
  ASSERT_TRUE(pump.waitForPending(5000));
  s.reset();
  EXPECT_EQ(ThreadsNamed("serial-events"), threads);
  pump.processEvents();
  EXPECT_EQ(handled, 0);
  // And the device is free again.
  serial.OpenPort();
  EXPECT_TRUE(serial.IsOpen());
}

}  // namespace

// A line that takes no bytes: a stop from another thread ends the write wait at once, later
// writes fail at once without a report, and the next open writes again.
TEST_F(SerialTest, CancelWritesEndsAWriteWaitAtOnceFromAnotherThread) {
  serial.setBaudrate(9600);  // 2 ms per character: 5000 characters may wait 10 s
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  pty.StopOutput();
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    serial.CancelWrites();
  });
  const double cpuBefore = ProcessCpuSeconds();
  auto start = Clock::now();
  EXPECT_FALSE(serial.WriteText(std::string(5000, 'w')));
  auto waited = Clock::now() - start;
  stopper.join();
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 1500ms);
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.2);  // the wait slept, it did not spin

  start = Clock::now();
  for (int i = 0; i < 1031; ++i) EXPECT_FALSE(serial.WriteByte('b'));
  EXPECT_FALSE(serial.WriteText("UP MC\r"));
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(serial.IsOpen());

  Pty replacement;
  Link(1, replacement);
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  EXPECT_TRUE(serial.WriteText("ok"));
  EXPECT_EQ(replacement.Receive(2), "ok");
  EXPECT_TRUE(errors.empty());
}

// A whole write is bound on progress: a line that keeps taking bytes takes a buffer that needs
// far longer than one byte's wait, a line that takes none fails after about one byte's wait
// (1000 ms), and a stop ends the wait at once. Each case writes 64 KiB, more than the
// pseudo-terminal holds, so that the write must wait on the line.
TEST_F(SerialTest, AWholeWriteWaitsAsLongAsTheLineTakesBytesAndNoLonger) {
  struct Case {
    const char* what;
    bool lineTakesBytes;
    bool stopped;
    bool written;
    std::chrono::milliseconds atLeast, below;
  };
  const Case cases[] = {
      {"a slow line that keeps taking bytes", true, false, true, 1500ms, 10s},
      {"a line that takes no bytes", false, false, false, 900ms, 2500ms},
      {"a stop while the line takes no bytes", false, true, false, 150ms, 800ms},
  };
  const std::string whole(64 * 1024, 'w');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serial.OpenPort();
    ASSERT_TRUE(serial.IsOpen());
    std::atomic<bool> done{false};
    std::string taken;
    std::jthread line([&] {
      // 4 KiB every 150 ms: the whole needs more than two seconds.
      while (c.lineTakesBytes && !done.load() && taken.size() < whole.size()) {
        std::this_thread::sleep_for(150ms);
        char buf[4096];
        pollfd p{pty.master, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
          const ssize_t r = ::read(pty.master, buf, sizeof buf);
          if (r > 0) taken.append(buf, static_cast<std::size_t>(r));
        }
      }
    });
    std::jthread stopper([&] {
      if (!c.stopped) return;
      std::this_thread::sleep_for(200ms);
      serial.CancelWrites();
    });
    const auto start = Clock::now();
    EXPECT_EQ(serial.WriteWhole(whole), c.written);
    const auto waited = Clock::now() - start;
    done = true;
    line.join();
    stopper.join();
    EXPECT_GE(waited, c.atLeast);
    EXPECT_LT(waited, c.below);
    if (c.written) {
      taken += pty.Receive(whole.size() - taken.size());
      EXPECT_EQ(taken, whole);
    }
    EXPECT_TRUE(errors.size() == (c.written || c.stopped ? 0u : 1u)) << ::testing::PrintToString(errors);
    errors.clear();
    serial.ClosePort();
    pty.Drain();
  }
}
