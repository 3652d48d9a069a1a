// Modems behind a serial device server: Debian's ser2net in front of the simulated modem, and
// a pseudo-terminal bridged to its TCP port by socat linked as the program's port, as a line
// station reaches modems over the network. The upload must be as exact as on a direct line,
// and a device server that goes away must read as a lost line, not a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/HostileServer.h"
#include "support/Loopback.h"
#include "support/TestSupport.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::size_t kFlashSize = 4 * 1024 * 1024;

std::string Which(const char* program) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    const std::string path = std::string(dir) + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Once the modem has said it wrote its flash: the flash is the image, the rest blank.
void ExpectFlashIs(ChildProcess& modem, const std::string& flashPath, const std::string& image, const std::string& logs) {
  std::optional<std::string> summary;
  while ((summary = modem.readLine()) && summary->find("flash written") == std::string::npos) {
  }
  ASSERT_TRUE(summary) << logs;
  std::string expected = image;
  expected.resize(kFlashSize, '\xFF');
  const std::string flash = ReadFile(flashPath);
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(flash == expected) << "the flash received through the device server differs from the image";
}

// Stops the device server once fwbtool has sent `blocks` blocks (on a pipe it shows the progress
// every 10 %): the run must end as a lost line at once, without spinning.
void StopServerMidTransfer(ChildProcess& upload, ChildProcess& server, const std::string& errors, int blocks) {
  const auto blocksSent = [](const std::string& line) {
    const std::string sending = "block ";
    return line.starts_with(sending) ? std::atoi(line.c_str() + sending.size()) : 0;
  };
  std::optional<std::string> line;
  while ((line = upload.readLine(60s)) && blocksSent(*line) < blocks) {
  }
  ASSERT_TRUE(line) << ReadFile(errors);
  const auto stopped = Clock::now();
  server.signal(SIGTERM);
  const std::string output = upload.readAll(60s);
  const int status = upload.waitExit(10s);
  const double afterStop = std::chrono::duration<double>(Clock::now() - stopped).count();
  EXPECT_EQ(status, 1) << output << ReadFile(errors);
  EXPECT_THAT(output, HasSubstr("connection lost: the line to the modem was lost")) << ReadFile(errors);
  EXPECT_LT(afterStop, 15.0) << "the lost line was not noticed promptly";
  EXPECT_LT(upload.cpuSeconds(), 0.5 * afterStop + 1.0) << "cpu " << upload.cpuSeconds() << " s";
}

// The modem on a pseudo-terminal, ser2net serving it on a loopback port, and socat making
// dosdevices/com3 the far end of that port.
class DeviceServer : public ::testing::Test {
protected:
  void SetUp() override {
    ser2net_ = Which("ser2net");
    socat_ = Which("socat");
    ASSERT_FALSE(ser2net_.empty()) << "ser2net is missing (scripts/setup installs it)";
    ASSERT_FALSE(socat_.empty()) << "socat is missing (scripts/setup installs it)";

    std::mt19937 random(2217);
    image_.assign(40 * 1024, '\0');
    for (auto& byte : image_) byte = static_cast<char>(random() & 0xFF);
    WriteFile(dir_ / "fw.bin", image_);

    modem_.emplace(BinPath("qrv750-modem"),
                   std::vector<std::string>{"--link", dir_ / "modem", "--flash", dir_ / "flash.bin", "--once", "--baud",
                                            "38400", "--erase-time", "0"},
                   dir_ / "modem.err");
    const auto ready = modem_->readLine();
    ASSERT_TRUE(ready) << ReadFile(dir_ / "modem.err");

    std::string why;
    const std::vector<int> ports = ListeningAtReservedPorts(
        1,
        [&](const std::vector<int>& at) {
          // Raw TCP (no telnet), no banner.
          std::ofstream(dir_.path / "ser2net.yaml") << "connection: &modem\n"
                                                       "  accepter: tcp,127.0.0.1,"
                                                    << at[0]
                                                    << "\n"
                                                       "  enable: on\n"
                                                       "  options:\n"
                                                       "    kickolduser: true\n"
                                                       "  connector: serialdev,"
                                                    << (dir_ / "modem") << ",38400n81,local\n";
          return server_
              .emplace(ser2net_,
                       std::vector<std::string>{"-n", "-d", "-c", dir_ / "ser2net.yaml", "-P", dir_ / "ser2net.pid"},
                       dir_ / "ser2net.err")
              .pid();
        },
        [&] { return ReadFile(dir_ / "ser2net.err"); }, [&] { server_.reset(); }, why);
    ASSERT_EQ(ports.size(), 1u) << why;
    port_ = ports[0];
    std::filesystem::create_directories(dir_.path / "dosdevices");
    // The link is there once socat has its pty.
    bridge_.emplace(socat_,
                    std::vector<std::string>{"pty,link=" + (dir_ / "dosdevices/com3") + ",raw,echo=0",
                                             "tcp:127.0.0.1:" + std::to_string(port_) + ",retry=100,interval=0.1"},
                    dir_ / "socat.err");
    const auto deadline = Clock::now() + 10s;
    while (!std::filesystem::exists(dir_.path / "dosdevices/com3") && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::filesystem::exists(dir_.path / "dosdevices/com3")) << ReadFile(dir_ / "socat.err");
  }

  std::string Logs() {
    return "ser2net: " + ReadFile(dir_ / "ser2net.err") + "\nsocat: " + ReadFile(dir_ / "socat.err") +
           "\nmodem: " + ReadFile(dir_ / "modem.err");
  }

  TempDir dir_;
  std::string ser2net_;
  std::string socat_;
  std::string image_;
  int port_ = -1;
  std::optional<ChildProcess> modem_;
  std::optional<ChildProcess> server_;
  std::optional<ChildProcess> bridge_;
};

TEST_F(DeviceServer, WholeUploadThroughTheBridgeIsIdentical) {
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "3", "--dosdevices", dir_ / "dosdevices", dir_ / "fw.bin"},
                      dir_ / "upload.err");
  const std::string output = upload.readAll(120s);
  ASSERT_EQ(upload.waitExit(), 0) << output << ReadFile(dir_ / "upload.err") << Logs();
  EXPECT_THAT(output, HasSubstr("complete: the modem has the firmware"));

  ExpectFlashIs(*modem_, dir_ / "flash.bin", image_, Logs());
}

// The device server stops in the middle of the blocks: the bridge's end of the line closes,
// and the run ends as a lost line at once, without spinning.
TEST_F(DeviceServer, ServerStoppedMidTransferIsALostLine) {
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "3", "--dosdevices", dir_ / "dosdevices", dir_ / "fw.bin"},
                      dir_ / "upload.err");
  StopServerMidTransfer(upload, *server_, dir_ / "upload.err", 8);
}


// The tests' own ports: processes reserving at once never share one, none lies in the kernel's
// ephemeral range (which binding to port 0 hands out), and each is unused when given.
TEST(LoopbackPorts, ProcessesReservingAtOnceGetPortsOfTheirOwn) {
  int low = 0, high = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  ASSERT_LT(low, high);
  constexpr int kProcesses = 4, kEach = 40;
  // The children hold their ports until the parent closes this pipe, having taken its own.
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  std::vector<int> pipes;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(p[0]);
      ::close(release[1]);
      int ports[kEach];
      for (int& port : ports) port = FreeLoopbackPort();
      const bool written = ::write(p[1], ports, sizeof ports) == static_cast<ssize_t>(sizeof ports);
      char end;
      while (::read(release[0], &end, 1) > 0) {
      }
      ::_exit(written ? 0 : 1);
    }
    ::close(p[1]);
    pipes.push_back(p[0]);
    children.push_back(child);
  }
  ::close(release[0]);
  std::vector<int> all;
  for (int k = 0; k < kEach; ++k) all.push_back(FreeLoopbackPort());
  for (int fd : pipes) {
    int ports[kEach];
    std::size_t got = 0;
    while (got < sizeof ports) {
      const ssize_t n = ::read(fd, reinterpret_cast<char*>(ports) + got, sizeof ports - got);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    all.insert(all.end(), ports, ports + kEach);
  }
  ::close(release[1]);
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
  }
  for (int port : all) {
    ASSERT_GT(port, 0);
    EXPECT_TRUE(port < low || port > high) << port;
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a port given to two processes";
}

// A device server that cannot listen at its reserved port after all (another program took it
// meanwhile) is started again at other ports, and what listens there is that server.
TEST(LoopbackPorts, ADeviceServerThatFindsItsPortTakenIsStartedAtAnother) {
  const std::string ser2net = Which("ser2net");
  ASSERT_FALSE(ser2net.empty()) << "ser2net is missing (scripts/setup installs it)";
  TempDir dir;
  int taken = -1;
  int listener = -1;
  int attempts = 0;
  std::optional<ChildProcess> server;
  std::string why;
  const std::vector<int> ports = ListeningAtReservedPorts(
      1,
      [&](const std::vector<int>& at) {
        if (++attempts == 1) {
          int port = -1;
          // Taken by a listener of this test's: the same port, bound on purpose.
          taken = at[0];
          listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          a.sin_port = htons(static_cast<std::uint16_t>(taken));
          if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listener, 1) == 0)
            port = taken;
          EXPECT_EQ(port, taken) << "the test could not take its port";
        }
        std::ofstream(dir / "ser2net.yaml") << "connection: &c\n  accepter: tcp,127.0.0.1," << at[0]
                                            << "\n  enable: on\n  connector: serialdev,/dev/null,9600n81,local\n";
        return server
            .emplace(ser2net, std::vector<std::string>{"-n", "-d", "-c", dir / "ser2net.yaml", "-P", dir / "ser2net.pid"},
                     dir / "ser2net.err")
            .pid();
      },
      [&] { return ReadFile(dir / "ser2net.err"); }, [&] { server.reset(); }, why);
  ASSERT_EQ(ports.size(), 1u) << why;
  EXPECT_EQ(attempts, 2);
  EXPECT_NE(ports[0], taken);
  EXPECT_TRUE(LoopbackListeningBy(ports[0], server->pid()));
  EXPECT_FALSE(LoopbackListeningBy(taken, server->pid()));
  ::close(listener);
}

}  // namespace
}  // namespace qrv::testsupport

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// A firmware whose blocks are full of byte 255, each block also holding other bytes so that none
// is blank and left out: Telnet's doubling of 255 meets it on almost every byte sent.
std::string ImageRichIn255() {
  std::mt19937 random(255);
  std::string image(48 * 1024, '\xFF');
  for (auto& byte : image) {
    if (random() % 3 == 0) byte = static_cast<char>(random() & 0xFF);
  }
  return image;
}

// The simulated modem behind Debian's ser2net, reached by fwbtool without any bridge: by the
// address of an accepter, or by a port number linked to it. The rfc2217 accepter's line starts
// at another speed than the modem's, so the upload works only when the client sets it.
class NetworkPort : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string ser2net = Which("ser2net");
    ASSERT_FALSE(ser2net.empty()) << "ser2net is missing (scripts/setup installs it)";
    image_ = ImageRichIn255();
    WriteFile(dir_ / "fw.bin", image_);
    StartModem();
    std::string why;
    const std::vector<int> ports = ListeningAtReservedPorts(
        2,
        [&](const std::vector<int>& at) {
          std::ofstream(dir_.path / "ser2net.yaml")
              << "connection: &rfc2217\n"
                 "  accepter: telnet(rfc2217),tcp,127.0.0.1,"
              << at[0] << "\n  enable: on\n  connector: serialdev," << (dir_ / "modem")
              << ",9600n81,local\n"
                 "connection: &raw\n"
                 "  accepter: tcp,127.0.0.1,"
              << at[1] << "\n  enable: on\n  connector: serialdev," << (dir_ / "modem") << ",38400n81,local\n";
          return server_
              .emplace(ser2net,
                       std::vector<std::string>{"-n", "-d", "-c", dir_ / "ser2net.yaml", "-P", dir_ / "ser2net.pid"},
                       dir_ / "ser2net.err")
              .pid();
        },
        [&] { return ReadFile(dir_ / "ser2net.err"); }, [&] { server_.reset(); }, why);
    ASSERT_EQ(ports.size(), 2u) << why;
    telnetPort_ = ports[0];
    rawPort_ = ports[1];
  }

  // The modem hears only 38400 baud: the telnet accepter's 9600 must be set by the client.
  void StartModem() {
    modem_.emplace(BinPath("qrv750-modem"),
                   std::vector<std::string>{"--link", dir_ / "modem", "--flash", dir_ / "flash.bin", "--once",
                                            "--erase-time", "0", "--line-baud", "38400"},
                   dir_ / "modem.err");
    ASSERT_TRUE(modem_->readLine()) << ReadFile(dir_ / "modem.err");
  }

  std::string Address(bool telnet) const {
    return (telnet ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") + std::to_string(telnet ? telnetPort_ : rawPort_);
  }

  std::string Logs() {
    return "\nser2net: " + ReadFile(dir_ / "ser2net.err") + "\nmodem: " + ReadFile(dir_ / "modem.err");
  }


  TempDir dir_;
  std::string image_;
  int telnetPort_ = -1;
  int rawPort_ = -1;
  std::optional<ChildProcess> modem_;
  std::optional<ChildProcess> server_;
};

TEST_F(NetworkPort, WholeUploadsByAddressAndByLinkedNumberAreIdentical) {
  struct Case {
    const char* name;
    bool telnet;
    bool linked;
  } cases[] = {
      {"rfc2217 by address", true, false},
      {"tcp by linked number", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      // The modem left after its upload (--once): a fresh one on the same link for the next.
      modem_->waitExit(10s);
      ASSERT_NO_FATAL_FAILURE(StartModem());
    }
    std::vector<std::string> args{"upload", "--port"};
    if (c.linked) {
      ChildProcess link(BinPath("fwbtool"), {"ports", "--link", "4", Address(c.telnet), "--dosdevices", dir_ / "dd"},
                        dir_ / "link.err");
      EXPECT_THAT(link.readAll(10s), HasSubstr("Com 4: " + (dir_ / "dd/com4") + " -> " + Address(c.telnet)));
      ASSERT_EQ(link.waitExit(), 0) << ReadFile(dir_ / "link.err");
      args.insert(args.end(), {"4", "--dosdevices", dir_ / "dd"});
    } else {
      args.push_back(Address(c.telnet));
    }
    // A line that never hears the uploader ends the run soon, not after the test's own wait.
    args.insert(args.end(), {"--give-up-after", "60", "--report", dir_ / (std::string(c.name) + ".json"), dir_ / "fw.bin"});
    ChildProcess upload(BinPath("fwbtool"), args, dir_ / "upload.err");
    const std::string output = upload.readAll(120s);
    ASSERT_EQ(upload.waitExit(), 0) << output << ReadFile(dir_ / "upload.err") << Logs();
    EXPECT_THAT(output, HasSubstr("complete: the modem has the firmware"));
    EXPECT_THAT(output, HasSubstr(c.linked ? "opening com4 (" + Address(c.telnet) + ") at 38400 baud"
                                           : "opening " + Address(c.telnet) + " at 38400 baud"));
    EXPECT_THAT(ReadFile(dir_ / (std::string(c.name) + ".json")), HasSubstr("\"device\": \"" + Address(c.telnet) + "\""));
    ExpectFlashIs(*modem_, dir_ / "flash.bin", image_, Logs());
  }
}

// The faults of a network port from fwbtool, each with its one text and a run not reported complete.
TEST_F(NetworkPort, AnOpenThatFailsSaysWhyAndNothingIsSent) {
  const std::string nobody = std::to_string(FreeLoopbackPort());
  struct Case {
    std::string port;
    std::string text;
  } cases[] = {
      {"tcp://127.0.0.1:" + nobody, "The device server refused the connection: nothing listens at that port"},
      {"rfc2217://127.0.0.1:" + std::to_string(rawPort_), "does not speak RFC 2217 at that port (a raw TCP port?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ChildProcess upload(BinPath("fwbtool"), {"upload", "--port", c.port, "--connect-timeout", "3", dir_ / "fw.bin"},
                        dir_ / "upload.err");
    const std::string output = upload.readAll(30s);
    EXPECT_EQ(upload.waitExit(), 1) << output;
    EXPECT_THAT(ReadFile(dir_ / "upload.err"), HasSubstr(c.text));
    EXPECT_THAT(ReadFile(dir_ / "upload.err"), HasSubstr("The port is " + c.port));
    EXPECT_THAT(output, HasSubstr("opening " + c.port + " at 38400 baud\nnot opened: the port did not open"));
    EXPECT_THAT(output, ::testing::Not(HasSubstr("complete: the modem has the firmware")));
  }
}

// A name that no name service knows: fwbtool runs where the host names are this machine's own
// file alone (a private mount of nsswitch.conf), so that no name server is asked.
TEST_F(NetworkPort, AnUnknownHostIsSaid) {
  const std::string unshare = Which("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is missing";
  WriteFile(dir_ / "nsswitch.conf", "hosts: files\n");
  ChildProcess upload(unshare,
                      {"-m", "sh", "-c",
                       "mount --bind \"$1\" /etc/nsswitch.conf && exec \"$2\" upload --port "
                       "rfc2217://no-such-device-server.invalid:2001 \"$3\"",
                       "sh", dir_ / "nsswitch.conf", BinPath("fwbtool"), dir_ / "fw.bin"},
                      dir_ / "upload.err");
  const std::string output = upload.readAll(30s);
  const int status = upload.waitExit();
  const std::string errors = ReadFile(dir_ / "upload.err");
  if (errors.find("mount") != std::string::npos || errors.find("unshare") != std::string::npos)
    GTEST_SKIP() << "no private mount here: " << errors;
  EXPECT_EQ(status, 1) << output;
  EXPECT_THAT(errors, HasSubstr("Unknown host: the device server's name is not known here"));
}

TEST_F(NetworkPort, ServerStoppedMidTransferIsALostConnection) {
  ChildProcess upload(BinPath("fwbtool"), {"upload", "--port", Address(true), dir_ / "fw.bin"}, dir_ / "upload.err");
  StopServerMidTransfer(upload, *server_, dir_ / "upload.err", 9);
  EXPECT_THAT(ReadFile(dir_ / "upload.err"), HasSubstr("The connection to the device server was lost"));
}

// Ctrl-C while the connect waits for a server that never answers ends the run at once.
TEST(NetworkPortStop, ACtrlCDuringAConnectEndsItAtOnce) {
  TempDir dir;
  WriteFile(dir / "fw.bin", ImageRichIn255());
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "tcp://127.0.0.1:" + std::to_string(silent.port()), dir / "fw.bin"},
                      dir / "upload.err");
  std::optional<std::string> line;
  while ((line = upload.readLine(30s)) && !line->starts_with("opening tcp://127.0.0.1:")) {
  }
  ASSERT_TRUE(line) << ReadFile(dir / "upload.err");
  std::this_thread::sleep_for(500ms);
  const auto stopped = Clock::now();
  upload.signal(SIGINT);
  upload.readAll(10s);
  EXPECT_EQ(upload.waitExit(10s), 130) << ReadFile(dir / "upload.err");
  EXPECT_LT(Clock::now() - stopped, 2s) << "the connect went on after Ctrl-C";
}

// fwbtool against device servers that never stop sending: the first Ctrl-C, --give-up-after and
// the connect limit each end the run on time, and a server that sets another speed is said.
TEST(NetworkPortStop, AHostileServerHoldsNoRunBeyondItsStop) {
  using H = HostileServer;
  HostileServer::Behaviour otherBaud;
  otherBaud.baud = 9600;
  // GiveUpInOpen: --give-up-after ends the opens of two ports whose connect limit is far off.
  enum class End { CtrlC, GiveUp, GiveUpInOpen, ConnectLimit, Refusal };
  struct Case {
    const char* name;
    HostileServer::Behaviour behaviour;
    End end;
    int status;
    const char* says;  // on the standard error
  } cases[] = {
      {"Ctrl-C in an endless subnegotiation", H::AfterOpen(H::EndlessSubnegotiation(), H::Repeated("x")), End::CtrlC, 130,
       ""},
      {"Ctrl-C in a flood without line ends", H::AfterOpen("", H::Repeated("SEND")), End::CtrlC, 130, ""},
      {"Ctrl-C in an IAC flood", H::AfterOpen("", H::Repeated(H::Bytes({255, 241}))), End::CtrlC, 130, ""},
      {"--give-up-after in an endless subnegotiation", H::AfterOpen(H::EndlessSubnegotiation(), H::Repeated("x")),
       End::GiveUp, -1, ""},
      {"--give-up-after in negotiation that never agrees", H::NeverAgreeing("", H::Negotiation()), End::GiveUpInOpen, -1,
       ""},
      {"the connect limit in negotiation that never agrees", H::NeverAgreeing("", H::Negotiation()), End::ConnectLimit, 1,
       "does not speak RFC 2217 at that port"},
      {"a refused baud rate", otherBaud, End::Refusal, 1, "The device server set 9600 baud instead of 38400: "},
  };
  constexpr int kLimitS = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "fw.bin", ImageRichIn255());
    HostileServer server(c.behaviour);
    std::optional<HostileServer> second;
    std::string port = server.Address();
    if (c.end == End::GiveUpInOpen) port += "," + second.emplace(c.behaviour).Address();
    const int connectS = c.end == End::GiveUpInOpen ? 60 : kLimitS;
    std::vector<std::string> args{"upload", "--port", port, "--connect-timeout", std::to_string(connectS)};
    if (c.end == End::GiveUp || c.end == End::GiveUpInOpen)
      args.insert(args.end(), {"--give-up-after", std::to_string(kLimitS)});
    args.push_back(dir / "fw.bin");
    const auto began = Clock::now();
    ChildProcess upload(BinPath("fwbtool"), args, dir / "upload.err");
    auto from = began;
    if (c.end == End::CtrlC) {
      // Well into the flood: 1 MiB sent, and half a second more of it.
      const auto deadline = Clock::now() + 30s;
      while (server.sent() < (1u << 20) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
      ASSERT_GE(server.sent(), 1u << 20) << ReadFile(dir / "upload.err");
      std::this_thread::sleep_for(500ms);
      from = Clock::now();
      upload.signal(SIGINT);
    }
    // A port that did not open is said at once; the run then waits its 20 ticks (10 s) for it.
    if (c.end == End::ConnectLimit || c.end == End::Refusal) {  // saidAtOnce
      const auto deadline = Clock::now() + 30s;
      while (ReadFile(dir / "upload.err").find(c.says) == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    }
    const bool saidAtOnce = c.end == End::ConnectLimit || c.end == End::Refusal;
    auto took = Clock::now() - from;
    const std::string output = upload.readAll(60s);
    const int status = upload.waitExit(30s);
    if (!saidAtOnce) took = Clock::now() - from;
    if (c.status >= 0) EXPECT_EQ(status, c.status) << output << ReadFile(dir / "upload.err");
    else EXPECT_NE(status, 0) << output;
    EXPECT_THAT(ReadFile(dir / "upload.err"), HasSubstr(c.says));
    EXPECT_THAT(output, ::testing::Not(HasSubstr("complete: the modem has the firmware")));
    // On time, generously bounded: a stop within a second, the limits at theirs, on a busy machine.
    const auto bound = c.end == End::CtrlC || c.end == End::Refusal ? 3s : std::chrono::seconds(kLimitS) + 4s;
    EXPECT_LT(took, bound) << output << ReadFile(dir / "upload.err");
    EXPECT_LT(upload.cpuSeconds(), std::chrono::duration<double>(Clock::now() - began).count() * 0.9 + 1.0)
        << "fwbtool spun through the flood";
  }
}

}  // namespace
}  // namespace qrv::testsupport
