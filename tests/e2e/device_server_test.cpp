// Modems behind a serial device server: Debian's ser2net in front of the simulated modem, and
// a pseudo-terminal bridged to its TCP port by socat linked as the program's port, as a line
// station reaches modems over the network. The upload must be as exact as on a direct line,
// and a device server that goes away must read as a lost line, not a hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "support/TestSupport.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr std::size_t kFlashSize = 4 * 1024 * 1024;

// A TCP port on the loopback no one listens on just now (the kernel's pick, then let go).
int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  ::close(s);
  return ntohs(a.sin_port);
}

std::string Which(const char* program) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    const std::string path = std::string(dir) + program;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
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

    port_ = FreeLoopbackPort();
    ASSERT_GT(port_, 0);
    // Raw TCP (no telnet), no banner.
    std::ofstream(dir_.path / "ser2net.yaml") << "connection: &modem\n"
                                                 "  accepter: tcp,127.0.0.1,"
                                              << port_
                                              << "\n"
                                                 "  enable: on\n"
                                                 "  options:\n"
                                                 "    kickolduser: true\n"
                                                 "  connector: serialdev,"
                                              << (dir_ / "modem") << ",38400n81,local\n";
    server_.emplace(ser2net_,
                    std::vector<std::string>{"-n", "-d", "-c", dir_ / "ser2net.yaml", "-P", dir_ / "ser2net.pid"},
                    dir_ / "ser2net.err");
    std::filesystem::create_directories(dir_.path / "dosdevices");
    // socat tries again until ser2net listens; the link is there once socat has its pty.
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
  EXPECT_THAT(output, HasSubstr("The 750 will re-boot. Upload is complete"));

  std::optional<std::string> summary;
  while ((summary = modem_->readLine()) && summary->find("flash written") == std::string::npos) {
  }
  ASSERT_TRUE(summary) << Logs();
  std::string expected = image_;
  expected.resize(kFlashSize, '\xFF');
  const std::string flash = ReadFile(dir_ / "flash.bin");
  ASSERT_EQ(flash.size(), kFlashSize);
  EXPECT_TRUE(flash == expected) << "the flash received through the device server differs from the image";
}

// The device server stops in the middle of the blocks: the bridge's end of the line closes,
// and the run ends as a lost line at once, without spinning.
TEST_F(DeviceServer, ServerStoppedMidTransferIsALostLine) {
  ChildProcess upload(BinPath("fwbtool"),
                      {"upload", "--port", "3", "--dosdevices", dir_ / "dosdevices", dir_ / "fw.bin"},
                      dir_ / "upload.err");
  // On a pipe fwbtool shows the progress every 10 %: wait until a fifth of the blocks are sent.
  const auto blocksSent = [](const std::string& line) {
    const std::string sending = "Sending block ";
    return line.starts_with(sending) ? std::atoi(line.c_str() + sending.size()) : 0;
  };
  std::optional<std::string> line;
  while ((line = upload.readLine(60s)) && blocksSent(*line) < 8) {
  }
  ASSERT_TRUE(line) << ReadFile(dir_ / "upload.err") << Logs();
  const auto stopped = Clock::now();
  server_->signal(SIGTERM);
  const std::string output = upload.readAll(60s);
  const int status = upload.waitExit(10s);
  const double afterStop = std::chrono::duration<double>(Clock::now() - stopped).count();
  EXPECT_EQ(status, 1) << output << ReadFile(dir_ / "upload.err");
  EXPECT_THAT(output, HasSubstr("Connection to the modem lost, upload stopped")) << ReadFile(dir_ / "upload.err");
  EXPECT_LT(afterStop, 15.0) << "the lost line was not noticed promptly";
  EXPECT_LT(upload.cpuSeconds(), 0.5 * afterStop + 1.0) << "cpu " << upload.cpuSeconds() << " s";
}

}  // namespace
}  // namespace qrv::testsupport
