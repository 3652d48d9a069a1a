// Network ports: the address, the Telnet codec, and TSerial over a device server of the test's
// own on the loopback (one accepted connection, whose bytes the test reads and writes), reached
// through a dosdevices link that holds the address, as an operator's linked port is.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SerialSupport.h"
#include "platform/EventPump.h"
#include "serial/NetAddress.h"
#include "serial/NetDevice.h"
#include "serial/Telnet.h"
#include "serial/TSerial.h"
#include "support/HostileServer.h"
#include "support/Loopback.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qrv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::HostileServer;
using testsupport::TempDir;
using serial_test::AllBytes;
using serial_test::ProcessCpuSeconds;

namespace {

std::string Iac(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The data among bytes, taken by r as they came.
std::string Decode(telnet::Receiver& r, const std::string& bytes) {
  std::string data(bytes.size(), '\0');
  data.resize(r.Take(bytes.data(), bytes.size(), data.data()));
  return data;
}

// ---- the address ----

TEST(NetAddress, TakesTheTwoKindsWithNamesAndBothFamiliesOfAddress) {
  struct Case {
    const char* text;
    NetKind kind;
    const char* host;
    const char* service;
  } cases[] = {
      {"rfc2217://bench-7.example:2001", NetKind::Rfc2217, "bench-7.example", "2001"},
      {"tcp://192.168.1.20:4001", NetKind::Raw, "192.168.1.20", "4001"},
      {"rfc2217://[::1]:65535", NetKind::Rfc2217, "::1", "65535"},
      {"tcp://[fe80::1:2]:1", NetKind::Raw, "fe80::1:2", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const OrRefusal<NetAddress> a = ParseNetAddress(c.text);
    ASSERT_TRUE(a) << *a.refusal();
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->service, c.service);
    EXPECT_EQ(a->text, c.text);
    EXPECT_TRUE(IsNetAddress(c.text));
  }
}

TEST(NetAddress, RefusesWhatIsNoAddressSayingWhy) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"rfc2217://host", "needs :PORT"},
      {"tcp://:2000", "needs a host"},
      {"tcp://host:0", "from 1 to 65535, not 0"},
      {"tcp://host:65536", "from 1 to 65535, not 65536"},
      {"tcp://host:020", "not 020"},
      {"tcp://host:20x", "not 20x"},
      {"tcp://::1:2000", "in brackets"},
      {"tcp://[::1:2000", "no closing ]"},
      {"tcp://[::1]2000", "needs :PORT"},
      {"tcp://[host]:2000", "not an IPv6 address"},
      {"rfc2217://a b:1", "letters, digits"},
      {"rfc2217://a;rm:1", "letters, digits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const OrRefusal<NetAddress> a = ParseNetAddress(c.text);
    ASSERT_FALSE(a);
    const std::string error = *a.refusal();
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(error.find(std::string(c.text) + " is not a network port: "), 0u) << error;
  }
  EXPECT_FALSE(IsNetAddress("/dev/ttyUSB0"));
  EXPECT_FALSE(IsNetAddress("telnet://host:1"));
}

TEST(NetAddress, AnAddressGivenAsAPortKeepsOneNumberAboveTheSystemsPorts) {
  const int first = AddressPort("tcp://127.0.0.1:4001");
  const int second = AddressPort("rfc2217://127.0.0.1:4002");
  EXPECT_GE(first, kFirstAddressPort);
  EXPECT_NE(first, second);
  EXPECT_EQ(AddressPort("tcp://127.0.0.1:4001"), first);
  EXPECT_EQ(AddressOfPort(second), "rfc2217://127.0.0.1:4002");
  EXPECT_EQ(PortLabel(second), "rfc2217://127.0.0.1:4002");
  EXPECT_EQ(AddressOfPort(3), "");
  EXPECT_EQ(PortLabel(3), "com3");
}

// Windows keeps the numbers linked to network ports as lines of one file.
TEST(NetAddress, TheLinksFileGivesEachLinkedNumberItsAddress) {
  std::string links = WithLink("", 12, "tcp://10.0.0.9:4001");
  links = WithLink(links, 3, "rfc2217://bench:2001");
  EXPECT_EQ(links, "3 rfc2217://bench:2001\r\n12 tcp://10.0.0.9:4001\r\n");
  EXPECT_EQ(LinkedAddress(links, 3), "rfc2217://bench:2001");
  EXPECT_EQ(LinkedAddress(links, 12), "tcp://10.0.0.9:4001");
  EXPECT_EQ(LinkedAddress(links, 4), "");
  links = WithLink(links, 3, "tcp://[::1]:7");
  EXPECT_EQ(LinkedAddress(links, 3), "tcp://[::1]:7");
  links = WithLink(links, 12, "");
  EXPECT_EQ(links, "3 tcp://[::1]:7\r\n");
  // Lines that are not "N ADDRESS" (by hand, half written) link nothing and are dropped on the next write.
  const std::string edited = "# bench\n5 rfc2217://b:1\nx tcp://h:1\n6 /dev/ttyS0\n7 tcp://h:0\n8\n";
  EXPECT_EQ(LinkedAddress(edited, 5), "rfc2217://b:1");
  for (int port : {6, 7, 8}) EXPECT_EQ(LinkedAddress(edited, port), "");
  EXPECT_EQ(WithLink(edited, 9, "tcp://h:2"), "5 rfc2217://b:1\r\n9 tcp://h:2\r\n");
}

// ---- the Telnet codec ----

TEST(Telnet, EveryByte255OfDataAndOfACommandGoesDoubled) {
  EXPECT_EQ(telnet::Escape(std::string("\xFF", 1)), std::string("\xFF\xFF", 2));
  EXPECT_EQ(telnet::Escape(std::string("a\xFF\xFF" "b", 4)), std::string("a\xFF\xFF\xFF\xFF" "b", 6));
  std::string expected;
  for (char c : AllBytes()) expected += c == '\xFF' ? std::string("\xFF\xFF", 2) : std::string(1, c);
  EXPECT_EQ(telnet::Escape(AllBytes()), expected);
  // 16777215 baud is 00 FF FF FF: a value is escaped inside its subnegotiation.
  EXPECT_EQ(telnet::ComPortCommand(telnet::kSetBaudrate, std::string("\x00\xFF\xFF\xFF", 4)),
            Iac({255, 250, 44, 1, 0, 255, 255, 255, 255, 255, 255, 255, 240}));
  EXPECT_EQ(telnet::LineSettings(38400).substr(0, 10), Iac({255, 250, 44, 1, 0, 0, 0x96, 0, 255, 240}));
}

TEST(Telnet, AWriteCutShortIsKnownToEndInsideADoubled255) {
  const std::string escaped = telnet::Escape(std::string("a\xFF" "b\xFF\xFF", 5));  // a FF FF b FF FF FF FF
  struct Case {
    std::size_t sent;
    bool inside;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, false}, {5, true}, {6, false}, {7, true}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(telnet::EndsInsidePair(escaped, c.sent), c.inside);
  }
}

TEST(Telnet, ReceivedDataLosesItsDoublingsAndTheNegotiationsAreAnswered) {
  struct Case {
    const char* name;
    std::string in;
    std::string data;
    std::string answers;
    telnet::Receiver::ComPortAnswer comPort;
  } cases[] = {
      {"doubled 255s are taken once", std::string("a\xFF\xFF\xFF\xFF" "b\xFF\xFF", 8), std::string("a\xFF\xFF" "b\xFF", 5),
       "", telnet::Receiver::ComPortAnswer::None},
      {"the server agrees to the option", "x" + Iac({255, 253, 44}) + "y", "xy", "",
       telnet::Receiver::ComPortAnswer::Agreed},
      {"the server refuses it", Iac({255, 254, 44}), "", Iac({255, 252, 44}), telnet::Receiver::ComPortAnswer::Refused},
      {"an option offered that is not wanted", Iac({255, 251, 1}), "", Iac({255, 254, 1}),
       telnet::Receiver::ComPortAnswer::None},
      {"an option asked for that this end lacks", Iac({255, 253, 24}), "", Iac({255, 252, 24}),
       telnet::Receiver::ComPortAnswer::None},
      {"an agreement already given is not answered again", Iac({255, 253, 0, 255, 251, 0, 255, 251, 3}), "", "",
       telnet::Receiver::ComPortAnswer::None},
      {"a subnegotiation with a doubled 255 is no data", "a" + Iac({255, 250, 44, 101, 0, 255, 255, 0, 0, 255, 240}) + "b",
       "ab", "", telnet::Receiver::ComPortAnswer::None},
      {"NOP and GA are no data", Iac({255, 241, 65, 255, 249}), "A", "", telnet::Receiver::ComPortAnswer::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telnet::Receiver r;
    EXPECT_EQ(Decode(r, c.in), c.data);
    EXPECT_EQ(r.TakeAnswers(), c.answers);
    EXPECT_EQ(r.ComPort(), c.comPort);
  }
  telnet::Receiver r;
  Decode(r, Iac({255, 250, 44, 101, 0, 0, 0x96, 0, 255, 240}));
  EXPECT_EQ(r.ReportedBaud(), 38400u);
}

// A subnegotiation longer than any of the option's is read to its end and dropped: its bytes are
// not kept, and what it would have said is not taken.
TEST(Telnet, ASubnegotiationTooLongIsDroppedAndNotKept) {
  const std::string baudReply = Iac({255, 250, 44, 101, 0, 0, 0x25, 0x80});
  const std::string filler(telnet::kMaxSubnegotiation, 'x');
  struct Case {
    const char* name;
    std::string in;
    std::string data;
    std::optional<std::uint32_t> baud;
  } cases[] = {
      {"the longest kept", Iac({255, 250}) + std::string(telnet::kMaxSubnegotiation, '\x2C') + Iac({255, 240}) + "a", "a",
       std::nullopt},
      {"one byte too long", baudReply + filler + Iac({255, 240}) + "b", "b", std::nullopt},
      {"doubled 255s inside count once", baudReply + std::string(2 * telnet::kMaxSubnegotiation, '\xFF') + Iac({255, 240}) + "c",
       "c", std::nullopt},
      {"the next one is taken again", baudReply + filler + Iac({255, 240}) + "d" + baudReply + Iac({255, 240}), "d", 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telnet::Receiver r;
    EXPECT_EQ(Decode(r, c.in), c.data);
    EXPECT_EQ(r.ReportedBaud(), c.baud);
    EXPECT_EQ(r.Held(), 0u);
  }
  // One that never ends keeps no more than the longest.
  telnet::Receiver r;
  Decode(r, Iac({255, 250, 44}));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Decode(r, std::string(4096, static_cast<char>(i & 0x7F))), "");
    ASSERT_LE(r.Held(), telnet::kMaxSubnegotiation);
  }
  EXPECT_EQ(Decode(r, Iac({255, 240}) + "e"), "e");
}

// ---- TSerial over a device server of the test's own ----

// Accepts one connection on the loopback; as an RFC 2217 server it agrees to the option (or
// refuses it) when the client asks, as a raw one it answers nothing. Everything received is kept.
class FakeServer {
public:
  enum class Mode { Agrees, Refuses, Raw };

  explicit FakeServer(Mode mode) : mode_(mode) {
    listener_ = testsupport::LoopbackListener(1, port_);
    if (listener_ < 0) throw std::runtime_error("no loopback listener");
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    quit_ = true;
    thread_.join();
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits until what was received holds want, at most 5 s.
  bool ReceivedHolds(const std::string& want) {
    const auto end = Clock::now() + 5s;
    while (received().find(want) == std::string::npos) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  void Send(const std::string& bytes) {
    while (client_.load() < 0) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // While deaf, the server reads nothing: the connection's buffers fill, and writes wait.
  void SetDeaf(bool deaf) { deaf_ = deaf; }
  // The server goes away: the connection ends.
  void Hangup() {
    while (client_.load() < 0) std::this_thread::sleep_for(1ms);
    ::shutdown(client_, SHUT_RDWR);
  }

private:
  void Serve() {
    pollfd p{listener_, POLLIN, 0};
    while (!quit_ && ::poll(&p, 1, 20) == 0) {
    }
    if (quit_) return;
    const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    bool answered = false, baudAnswered = false;
    client_ = c;
    char buf[4096];
    while (!quit_) {
      if (deaf_) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      std::lock_guard lock(mutex_);
      received_.append(buf, static_cast<std::size_t>(n));
      if (!answered && mode_ != Mode::Raw && received_.find(Iac({255, 251, 44})) != std::string::npos) {
        answered = true;
        // With an offer of its own that the client is to turn down, as ser2net makes some.
        const std::string answer = Iac({255, 251, 1, 255, mode_ == Mode::Agrees ? 253 : 254, 44});
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      // The speed asked for is the speed set, as ser2net answers it.
      if (const std::size_t at = received_.find(Iac({255, 250, 44, 1}));
          !baudAnswered && at != std::string::npos && received_.size() >= at + 8) {
        baudAnswered = true;
        const std::string answer = Iac({255, 250, 44, 101}) + received_.substr(at + 4, 4) + Iac({255, 240});
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
    }
  }

  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> client_{-1};
  std::atomic<bool> quit_{false};
  std::atomic<bool> deaf_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

class NetPortTest : public ::testing::Test {
protected:
  TempDir dir;
  QueuedEventPump pump;
  std::vector<std::string> errors;
  std::string received;
  TSerial serial{pump, [this](const std::string& text) { errors.push_back(text); }};

  void SetUp() override {
    serial.setDeviceDirectory(dir.path.string());
    serial.setDataBits(d8bit);
    serial.setCheckParity(false);
    serial.setBaudrate(38400);
    serial.setPort(3);
    serial.OnRxData = [this] { received += serial.ReadWaiting(); };
  }
  void TearDown() override { SetConnectTimeout(10s); }

  // Com 3 is the address, as fwbtool ports --link 3 ADDRESS makes it.
  void LinkTo(const std::string& address) {
    fs::remove(dir.path / "com3");
    fs::create_symlink(address, dir.path / "com3");
  }

  bool PumpUntil(const std::function<bool()>& done) { return serial_test::PumpUntil(pump, done); }
};

TEST_F(NetPortTest, Rfc2217SetsTheServersLineAndDoubles255BothWays) {
  FakeServer server(FakeServer::Mode::Agrees);
  LinkTo("rfc2217://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(serial.DeviceName(3), "rfc2217://127.0.0.1:" + std::to_string(server.port()));
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen()) << (errors.empty() ? "" : errors.front());

  const std::string settings = telnet::LineSettings(38400) + telnet::ComPortCommand(telnet::kSetControl, "\x08") +
                               telnet::ComPortCommand(telnet::kSetControl, "\x0B");
  ASSERT_TRUE(server.ReceivedHolds(settings));
  // The offer of ECHO is turned down, and what the client said first comes before the settings.
  EXPECT_EQ(server.received().find(telnet::Opening()), 0u);
  EXPECT_NE(server.received().find(Iac({255, 254, 1})), std::string::npos);
  const std::size_t settingsAt = server.received().find(settings);

  ASSERT_TRUE(serial.WriteText(AllBytes()));
  for (int value : {255, 255, 13}) ASSERT_TRUE(serial.WriteByte(value));
  ASSERT_TRUE(server.ReceivedHolds(telnet::Escape(AllBytes() + "\xFF\xFF\r")));
  EXPECT_EQ(server.received().substr(settingsAt + settings.size()), telnet::Escape(AllBytes() + "\xFF\xFF\r"));

  // The server's reply to SET-BAUDRATE amid the data is no data.
  server.Send(telnet::Escape(AllBytes().substr(0, 128)) + Iac({255, 250, 44, 101, 0, 0, 0x96, 0, 255, 240}) +
              telnet::Escape(AllBytes().substr(128)));
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 256; }));
  EXPECT_EQ(received, AllBytes());

  serial.ClosePort();
  const std::string closing = telnet::ComPortCommand(telnet::kPurgeData, "\x03") +
                              telnet::ComPortCommand(telnet::kSetControl, "\x09") +
                              telnet::ComPortCommand(telnet::kSetControl, "\x0C");
  EXPECT_TRUE(server.ReceivedHolds(closing));
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A write that the server's full buffers cut short must not leave half of a doubled 255 on the
// line, or the server would read the next byte as a Telnet command. The data is shifted by one
// byte in the second round, so that the cut falls on the other byte of a pair in one of them.
TEST_F(NetPortTest, AWriteCutShortLeavesNoHalfOfADoubled255) {
  for (const std::string shift : {"", "x"}) {
    SCOPED_TRACE(shift.size());
    errors.clear();
    FakeServer server(FakeServer::Mode::Agrees);
    LinkTo("rfc2217://127.0.0.1:" + std::to_string(server.port()));
    serial.setNotifyErrors(neNone);
    serial.OpenPort();
    ASSERT_TRUE(serial.IsOpen());
    ASSERT_TRUE(server.ReceivedHolds(Iac({255, 250, 44, 5, 11, 255, 240})));  // RTS on: the open is done
    const std::size_t opened = server.received().size();
    server.SetDeaf(true);
    EXPECT_FALSE(serial.WriteText(shift + std::string(16 << 20, '\xFF'))) << "the buffers took 32 MiB";
    server.SetDeaf(false);
    ASSERT_TRUE(serial.WriteText("A"));
    const auto end = Clock::now() + 20s;
    while (server.received().back() != 'A' && Clock::now() < end) std::this_thread::sleep_for(10ms);
    telnet::Receiver r;
    const std::string data = Decode(r, server.received().substr(opened));
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.back(), 'A') << "the byte after the cut write was taken as a Telnet command";
    EXPECT_EQ(data.find_first_not_of("\xFF", shift.size()), data.size() - 1);
    serial.ClosePort();
  }
}

TEST_F(NetPortTest, ARawPortCarriesTheBytesAsTheyAre) {
  FakeServer server(FakeServer::Mode::Raw);
  LinkTo("tcp://127.0.0.1:" + std::to_string(server.port()));
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen()) << (errors.empty() ? "" : errors.front());
  ASSERT_TRUE(serial.WriteText(AllBytes()));
  ASSERT_TRUE(server.ReceivedHolds(AllBytes()));
  server.Send(AllBytes() + AllBytes());
  ASSERT_TRUE(PumpUntil([&] { return received.size() >= 512; }));
  serial.ClosePort();
  EXPECT_EQ(server.received(), AllBytes()) << "nothing but the data goes to a raw port";
  EXPECT_EQ(received, AllBytes() + AllBytes());
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(NetPortTest, AnOpenThatFailsSaysWhyInOneTextAndNamesTheAddress) {
  FakeServer raw(FakeServer::Mode::Raw);
  FakeServer refusing(FakeServer::Mode::Refuses);
  testsupport::SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  const std::string nobody = std::to_string(testsupport::FreeLoopbackPort());
  struct Case {
    std::string address;
    std::string text;
  } cases[] = {
      {"rfc2217://127.0.0.1:" + nobody, "The device server refused the connection: nothing listens at that port"},
      {"tcp://[::1]:" + nobody, "The device server refused the connection"},
      {"rfc2217://127.0.0.1:" + std::to_string(raw.port()),
       "The device server does not speak RFC 2217 at that port (a raw TCP port?): use tcp://HOST:PORT"},
      {"rfc2217://127.0.0.1:" + std::to_string(refusing.port()), "The device server does not speak RFC 2217 at that port"},
      {"tcp://127.0.0.1:" + std::to_string(silent.port()), "No answer from the device server within 1 s"},
      {"tcp://127.0.0.1:99999", "Not a network port: rfc2217://HOST:PORT or tcp://HOST:PORT"},
  };
  SetConnectTimeout(700ms);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    errors.clear();
    LinkTo(c.address);
    const auto began = Clock::now();
    serial.OpenPort();
    EXPECT_LT(Clock::now() - began, 3s);
    EXPECT_FALSE(serial.IsOpen());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].find(c.text), 0u) << errors[0];
    EXPECT_NE(errors[0].find("\nCom 3 is " + c.address), std::string::npos) << errors[0];
  }
}

// Close, Go Back to Start, Ctrl-C and Stop cancel writes; a connect under way ends with them.
TEST_F(NetPortTest, ACancelEndsAConnectThatGetsNoAnswerAtOnce) {
  testsupport::SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  for (const char* scheme : {"tcp://", "rfc2217://"}) {
    SCOPED_TRACE(scheme);
    errors.clear();
    LinkTo(scheme + std::string("127.0.0.1:") + std::to_string(silent.port()));
    std::thread stop([this] {
      std::this_thread::sleep_for(300ms);
      serial.CancelWrites();
    });
    const auto began = Clock::now();
    serial.OpenPort();
    const auto took = Clock::now() - began;
    stop.join();
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 1500ms) << "the connect went on after the cancel";
  }
}

// A line's stop that lands just before its port opens is not undone by the open: the connect
// ends at once instead of at its time limit, and nothing is reported.
TEST_F(NetPortTest, AStopForGoodBeforeTheOpenEndsTheConnectAtOnce) {
  testsupport::SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  LinkTo("tcp://127.0.0.1:" + std::to_string(silent.port()));
  serial.CancelWritesForGood();
  const auto began = Clock::now();
  serial.OpenPort();
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_LT(Clock::now() - began, 1500ms) << "the open undid the stop";
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(NetPortTest, AServerThatGoesAwayIsALostLineSaidOnceWithoutSpinning) {
  for (auto mode : {FakeServer::Mode::Agrees, FakeServer::Mode::Raw}) {
    SCOPED_TRACE(mode == FakeServer::Mode::Raw ? "tcp" : "rfc2217");
    errors.clear();
    FakeServer server(mode);
    LinkTo((mode == FakeServer::Mode::Raw ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") +
           std::to_string(server.port()));
    serial.OpenPort();
    ASSERT_TRUE(serial.IsOpen());
    server.Hangup();
    ASSERT_TRUE(PumpUntil([&] { return serial.LineLost(); }));
    const double cpu = ProcessCpuSeconds();
    const auto began = Clock::now();
    while (Clock::now() - began < 500ms) {
      pump.waitForPending(20);
      pump.processEvents();
      serial.WriteByte('x');
    }
    EXPECT_LT(ProcessCpuSeconds() - cpu, 0.25) << "the lost connection keeps a thread busy";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The connection to the device server was lost (the server stopped, or the network dropped)");
    serial.ClosePort();
    EXPECT_EQ(errors.size(), 1u);
  }
}

// ---- hostile device servers ----

// What a hostile server does, and how the open of a network device ends against it: at the
// connect limit, at once with a text of its own, or opened (and then flooded).
struct Drill {
  const char* name;
  HostileServer::Behaviour behaviour;
  int openCode;  // 0: it opens
};

std::vector<Drill> Drills() {
  using H = HostileServer;
  const std::string sb = H::EndlessSubnegotiation();
  HostileServer::Behaviour otherBaud;
  otherBaud.baud = 9600;
  HostileServer::Behaviour silentOnBaud;
  silentOnBaud.answersBaud = false;
  return {
      {"an endless subnegotiation before agreeing", H::NeverAgreeing(sb, H::Repeated("x")), netcode::kNotRfc2217},
      {"negotiation that never agrees", H::NeverAgreeing("", H::Negotiation()), netcode::kNotRfc2217},
      {"an IAC flood before agreeing", H::NeverAgreeing("", H::Repeated(Iac({255, 241}))), netcode::kNotRfc2217},
      {"data without end before agreeing", H::NeverAgreeing("", H::Repeated("READY")), netcode::kNotRfc2217},
      {"a refused baud rate", otherBaud, netcode::kOtherBaud},
      {"no answer to the baud rate", silentOnBaud, netcode::kBaudUnconfirmed},
      {"an endless subnegotiation after the open", H::AfterOpen(sb, H::Repeated("x")), 0},
      {"negotiation without end after the open", H::AfterOpen("", H::Negotiation()), 0},
      {"an IAC flood after the open", H::AfterOpen("", H::Repeated(Iac({255, 241}))), 0},
      {"a flood without line ends after the open", H::AfterOpen("", H::Repeated("SEND")), 0},
  };
}

// Each open ends on time, and what the device keeps stays bounded through whatever follows.
TEST_F(NetPortTest, AHostileServerEndsTheOpenOnTimeAndFillsNoMemory) {
  constexpr auto kLimit = 1500ms;
  constexpr std::size_t kMostHeld = telnet::kMaxSubnegotiation + NetDevice::kMaxOwed;
  SetConnectTimeout(kLimit);
  for (const Drill& d : Drills()) {
    SCOPED_TRACE(d.name);
    HostileServer server(d.behaviour);
    const std::atomic<bool> cancelled{false};
    NetDevice device(*ParseNetAddress(server.Address()), cancelled);
    const auto began = Clock::now();
    const double cpuBefore = ProcessCpuSeconds();
    const int code = device.Open(38400);
    const auto took = Clock::now() - began;
    // Neither end spins: the open takes the flood a budget at a time, and the server waits for it.
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.5 * std::chrono::duration<double>(took).count() + 0.3);
    EXPECT_EQ(code, d.openCode) << device.FailureText(code);
    EXPECT_LE(device.Held(), kMostHeld);
    // The limit holds whatever the server sends (generously bounded: the machine may be busy).
    EXPECT_LT(took, kLimit + 3s);
    if (d.openCode == netcode::kNotRfc2217 || d.openCode == netcode::kBaudUnconfirmed) {
      EXPECT_GE(took, kLimit);
    }
    if (d.openCode == netcode::kOtherBaud) {
      EXPECT_LT(took, kLimit) << "the refusal was not noticed at once";
      EXPECT_EQ(device.FailureText(code).find("The device server set 9600 baud instead of 38400: "), 0u)
          << device.FailureText(code);
    }
    if (code != 0) continue;
    // Opened: read as the port's handler does until the server has sent 8 MiB. Each read takes
    // what one handler may, and nothing grows.
    std::string data(1025, '\0');
    std::uint64_t total = 0;
    while (server.sent() < (8u << 20)) {
      std::size_t got = 0;
      ASSERT_EQ(device.Read(data.data(), data.size(), got), 0);
      ASSERT_LE(got, data.size());
      ASSERT_LE(device.Held(), kMostHeld);
      total += got;
    }
    // Only the flood of data is data.
    const bool dataFlood = d.behaviour.flood.find('\xFF') == std::string::npos && d.behaviour.head.empty();
    EXPECT_EQ(total > 0, dataFlood) << total;
    device.Close();
  }
}

// A port flooded by its server (one handler reading as the sequencer's does) still ends at a stop
// at once: the stop cancels, and the close goes through whatever the server sends.
TEST_F(NetPortTest, AStopEndsAFloodedPortAtOnce) {
  serial.setNotifyErrors(neNone);
  for (const Drill& d : Drills()) {
    if (d.openCode != 0) continue;
    SCOPED_TRACE(d.name);
    HostileServer server(d.behaviour);
    LinkTo(server.Address());
    std::uint64_t taken = 0;
    serial.OnRxData = [&] { taken += serial.ReadWaiting().size(); };
    serial.OpenPort();
    ASSERT_TRUE(serial.IsOpen());
    ASSERT_TRUE(PumpUntil([&] { return server.sent() >= (1u << 20); }));
    // A further while of the flood: the handler keeps its pace and the owning thread is free.
    const auto floodUntil = Clock::now() + 300ms;
    while (Clock::now() < floodUntil) {
      pump.waitForPending(20);
      pump.processEvents();
    }
    const auto stopped = Clock::now();
    serial.CancelWrites();
    serial.ClosePort();
    EXPECT_LT(Clock::now() - stopped, 2s) << "the close waited on the flood";
    EXPECT_FALSE(serial.IsOpen());
    const auto end = Clock::now() + 5s;
    while (!server.ended() && Clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(server.ended()) << "the connection outlived the close";
  }
}

// The speed the server sets is not the one asked for: one text names both, and the port stays closed.
TEST_F(NetPortTest, AServerThatSetsAnotherBaudRateEndsTheOpenWithBothRates) {
  HostileServer::Behaviour b;
  b.baud = 9600;
  HostileServer server(b);
  LinkTo(server.Address());
  serial.OpenPort();
  EXPECT_FALSE(serial.IsOpen());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].find("The device server set 9600 baud instead of 38400: "), 0u) << errors[0];
  EXPECT_NE(errors[0].find("\nCom 3 is " + server.Address()), std::string::npos) << errors[0];
}

// What the server sends right after its answer to the line's speed, in the same piece, is the
// modem's and is read like the rest.
TEST_F(NetPortTest, TheBytesRightAfterTheSpeedsAnswerAreKept) {
  HostileServer::Behaviour b;
  b.head = "READY\r\n";
  HostileServer server(b);
  LinkTo(server.Address());
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen()) << (errors.empty() ? "" : errors.front());
  EXPECT_TRUE(PumpUntil([&] { return received.size() >= 7; }));
  EXPECT_EQ(received, "READY\r\n");
}

}  // namespace
