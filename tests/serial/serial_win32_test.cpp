// TSerial's COM port back end under Windows (Wine in the test run), against the simulated
// modem on a real line: scripts/test-windows links a pseudo-terminal of qrv750-modem as
// COM<QRV_MODEM_PORT> and leaves COM<QRV_MISSING_PORT> unset.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventPump.h"
#include "serial/PortDevice.h"
#include "serial/TSerial.h"

using namespace qrv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int PortFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atoi(value) : 0;
}

// Kernel and user time of this process so far.
std::chrono::milliseconds CpuTime() {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& t) {
    return (static_cast<long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000;
  };
  return std::chrono::milliseconds(ms(kernel) + ms(user));
}

class SerialWin32 : public ::testing::Test {
protected:
  QueuedEventPump pump;
  std::vector<std::string> boxes;
  TSerial serial{pump, [this](const std::string& text) { boxes.push_back(text); }};
  std::string received;
  std::thread::id handlerThread;

  void SetUp() override {
    serial.setDataBits(d8bit);
    serial.setCheckParity(false);
    serial.OnRxData = [this] {
      handlerThread = std::this_thread::get_id();
      received += serial.ReadWaiting();
    };
  }

  // Runs posted events, as the window's ticks do, until text has arrived or 5 s went by.
  bool AwaitText(const std::string& text) {
    const auto end = Clock::now() + 5s;
    while (received.find(text) == std::string::npos && Clock::now() < end) {
      pump.waitForPending(50);
      pump.processEvents();
    }
    return received.find(text) != std::string::npos;
  }

  int ModemPort() {
    const int port = PortFromEnvironment("QRV_MODEM_PORT");
    if (port == 0) ADD_FAILURE() << "QRV_MODEM_PORT names no port (run through scripts/test-windows)";
    return port;
  }

  // The modem's port, open at 38400 baud.
  void OpenModemPort() {
    const int port = ModemPort();
    ASSERT_NE(port, 0);
    serial.setPort(port);
    serial.setBaudrate(38400);
    serial.OpenPort();
    ASSERT_TRUE(serial.IsOpen()) << (boxes.empty() ? "" : boxes.front());
  }
};

}  // namespace

TEST_F(SerialWin32, TheModemAnswersAndTheReplyIsHandedToTheOwningThread) {
  const int port = ModemPort();
  ASSERT_NE(port, 0);
  serial.setPort(port);
  serial.setBaudrate(38400);
  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen()) << (boxes.empty() ? "" : boxes.front());
  EXPECT_EQ(serial.DeviceName(port), "\\\\.\\COM" + std::to_string(port));
  serial.WriteText("UP MC\r");
  EXPECT_TRUE(AwaitText("READY\r\n")) << received;
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  // Nothing of the line setup failed on a device without modem lines or queue sizes.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_FALSE(serial.LineLost());
}

TEST_F(SerialWin32, ClosingFreesThePortForTheNextOpen) {
  const int port = ModemPort();
  ASSERT_NE(port, 0);
  serial.setPort(port);
  for (int baud : {19200, 38400, 19200}) {
    serial.setBaudrate(baud);
    serial.OpenPort();
    ASSERT_TRUE(serial.IsOpen()) << baud << (boxes.empty() ? "" : ": " + boxes.front());
    serial.ClosePort();
    EXPECT_FALSE(serial.IsOpen());
  }
  serial.ClosePort();  // closed already: nothing happens
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(SerialWin32, OneByteWritesLeaveInOrder) {
  ASSERT_NO_FATAL_FAILURE(OpenModemPort());
  // The modem acts on the command only when its bytes arrive whole and in order.
  for (char c : std::string("UP BULK\r")) serial.WriteByte(c);
  EXPECT_TRUE(AwaitText("READY\r\n")) << received;
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(SerialWin32, AnOpenIdlePortUsesNoNoticeableCpu) {
  ASSERT_NO_FATAL_FAILURE(OpenModemPort());
  const auto before = CpuTime();
  const auto start = Clock::now();
  while (Clock::now() - start < 2s) {
    pump.waitForPending(100);
    pump.processEvents();
  }
  EXPECT_LT(CpuTime() - before, 300ms) << "the event thread spins";
}

// A stop from another thread: the write under way (or the next one) fails at once, later
// ones fail without waiting or a box, and the next open writes again.
TEST_F(SerialWin32, CancelWritesFromAnotherThreadEndsWritingUntilTheNextOpen) {
  ASSERT_NO_FATAL_FAILURE(OpenModemPort());
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    serial.CancelWrites();
  });
  const auto start = Clock::now();
  while (serial.WriteByte(' ') && Clock::now() - start < 10s) std::this_thread::sleep_for(10ms);
  const auto took = Clock::now() - start;
  stopper.join();
  EXPECT_LT(took, 3s);
  const auto after = Clock::now();
  for (int i = 0; i < 1031; ++i) EXPECT_FALSE(serial.WriteByte('b'));
  EXPECT_LT(Clock::now() - after, 500ms);
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  serial.OpenPort();
  ASSERT_TRUE(serial.IsOpen());
  EXPECT_TRUE(serial.WriteText("\rUP MC\r"));
  EXPECT_TRUE(AwaitText("READY\r\n")) << received;
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(SerialWin32, AMissingPortSaysSoAndWhereToLookAndStaysClosed) {
  const int port = PortFromEnvironment("QRV_MISSING_PORT");
  ASSERT_NE(port, 0) << "QRV_MISSING_PORT names no port (run through scripts/test-windows)";
  serial.setPort(port);
  serial.OpenPort();
  EXPECT_FALSE(serial.IsOpen());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(serial.ErrorCode(), ERROR_FILE_NOT_FOUND);
  // What the operator can do, not "File not found" nor \\.\COMN, which only repeats the number.
  EXPECT_EQ(boxes.front(), "Com " + std::to_string(port) + " does not exist on this computer (see fwbtool ports)");
}

TEST(PortDeviceWin32, SystemTextsComeFromTheSystem) {
  EXPECT_EQ(PortDevice::SystemText(ERROR_ACCESS_DENIED).back(), '.');
  EXPECT_NE(PortDevice::SystemText(ERROR_ACCESS_DENIED), PortDevice::SystemText(ERROR_FILE_NOT_FOUND));
  for (const std::string& text : {PortDevice::SystemText(ERROR_ACCESS_DENIED), PortDevice::SystemText(WAIT_TIMEOUT)})
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}
