// The real qrv750-modem over its real pseudo-terminal, spoken to by hand the way the uploader
// speaks. Waits are bounded generously (slow sanitizer builds); no test depends on speed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "ModemTestBlocks.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace qrv::modem::testing;
using namespace std::chrono_literals;
using qrv::testsupport::BinPath;
using qrv::testsupport::ChildProcess;
using qrv::testsupport::Clock;
using qrv::testsupport::MillisecondsLeft;
using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

constexpr auto kPatience = 20s;

const std::string kModem = BinPath("qrv750-modem");

// The uploader's end of the line: the linked device, opened without touching its settings.
class PortEnd {
public:
  explicit PortEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~PortEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortEnd(const PortEnd&) = delete;
  PortEnd& operator=(const PortEnd&) = delete;
  bool isOpen() const { return fd_ >= 0; }

  void write(std::string_view bytes) {
    auto deadline = Clock::now() + kPatience;
    while (!bytes.empty() && Clock::now() < deadline) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 50);
      }
    }
  }

  // Everything received until it ends with `end`, or what came before the line went quiet.
  std::string readUntil(std::string_view end) {
    auto deadline = Clock::now() + kPatience;
    std::string got;
    while (!got.ends_with(end)) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0 || !(p.revents & POLLIN)) break;
      char c;
      if (::read(fd_, &c, 1) != 1) break;
      got.push_back(c);
    }
    return got;
  }

  // True once the other end has hung up.
  bool hungUp() {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
      if (p.revents & POLLHUP) return true;
      char c;
      ssize_t n = ::read(fd_, &c, 1);
      if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
    return false;
  }

private:
  int fd_;
};

// UP MC, GO and the erase, up to the modem's request for the first block.
void StartUpload(PortEnd& port) {
  ASSERT_TRUE(port.isOpen());
  port.write("UP MC\r");
  // Exactly this: no echo of the command, no changed line ends.
  ASSERT_EQ(port.readUntil("\n"), "READY\r\n");
  port.write("GO\r");
  ASSERT_EQ(port.readUntil("SEND\r\n"), "ERASING...\r\nERASE COMPLETE\r\nSEND\r\n");
}

class ModemProcessTest : public ::testing::Test {
protected:
  // Starts the simulator on a link in a fresh directory and waits for its ready line.
  void start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--link", link, "--flash", flash};
    args.insert(args.end(), extra.begin(), extra.end());
    modem = std::make_unique<ChildProcess>(kModem, args, dir / "stderr.txt");
    auto ready = modem->readLine();
    ASSERT_TRUE(ready) << ReadFile(dir / "stderr.txt");
    EXPECT_THAT(*ready, StartsWith("qrv750-modem: listening on /dev/pts/"));
    EXPECT_THAT(*ready, HasSubstr("(COM link " + link + ")"));
  }

  static void startUpload(PortEnd& port) { StartUpload(port); }

  void expectFlashHolds(std::initializer_list<int> blocks) {
    std::string image = ReadFile(flash);
    ASSERT_EQ(image.size(), kFlashSize);
    std::string expected(kFlashSize, '\xFF');
    for (int b : blocks) expected.replace(static_cast<std::size_t>(b) * kBlockData, kBlockData, BlockData(b));
    EXPECT_TRUE(image == expected);
  }

  bool linkGone() const { return !fs::exists(fs::symlink_status(link)); }

  // The simulator's last word, how it ended, and that it took its link along.
  void expectEnd(const std::string& summary, int status) {
    EXPECT_EQ(modem->readLine(), summary);
    EXPECT_EQ(modem->waitExit(kPatience), status);
    EXPECT_TRUE(linkGone());
  }

  TempDir dir;
  std::string link = dir / "dosdevices/com1";
  std::string flash = dir / "flash.bin";
  std::unique_ptr<ChildProcess> modem;
};

std::string BadChecksum(std::string record) {
  record.back() = static_cast<char>(record.back() ^ 0x01);
  return record;
}

}  // namespace

TEST_F(ModemProcessTest, TakesAWholeUploadWritesTheFlashAndEndsWithOnce) {
  ASSERT_NO_FATAL_FAILURE(start({"--once"}));
  {
    // The uploader may open, close and reopen its port; the modem must not take that for a
    // hang-up of its own side.
    PortEnd first(link);
    ASSERT_TRUE(first.isOpen());
  }
  EXPECT_TRUE(modem->keepsRunningFor(300ms));
  PortEnd port(link);
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
  port.write(Block(1));
  EXPECT_EQ(port.readUntil("\n"), "SEND\r\n");
  port.write(BadChecksum(Block(2)));
  EXPECT_EQ(port.readUntil("\n"), "RESEND\r\n");
  port.write(Block(4095));
  EXPECT_EQ(port.readUntil("\n"), "SEND\r\n");
  port.write("UPLOAD DONE\r");
  EXPECT_EQ(port.readUntil("\n"), "THANK YOU\r\n");

  expectEnd("qrv750-modem: upload complete: 2 blocks, 1 resends, 1 bad blocks, flash written to " + flash, 0);
  expectFlashHolds({1, 4095});
}

TEST_F(ModemProcessTest, BootAgainSaysWhenItListensAndAnswersReadyAgain) {
  ASSERT_NO_FATAL_FAILURE(start({"--boot-again", "0.3"}));
  PortEnd port(link);
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
  port.write(Block(7));
  EXPECT_EQ(port.readUntil("\n"), "SEND\r\n");
  port.write("UPLOAD DONE\r");
  EXPECT_EQ(port.readUntil("\n"), "THANK YOU\r\n");
  EXPECT_EQ(modem->readLine(), "qrv750-modem: upload complete: 1 blocks, 0 resends, 0 bad blocks, flash written to " + flash);
  EXPECT_EQ(modem->readLine(), "qrv750-modem: booted again");
  // The same modem, still there, answers as before.
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
  EXPECT_FALSE(linkGone());
}

TEST_F(ModemProcessTest, AtABaudRateABlockTakesItsLineTime) {
  ASSERT_NO_FATAL_FAILURE(start({"--baud", "19200"}));
  PortEnd port(link);
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
  auto sent = Clock::now();
  port.write(Block(0));  // lands in the device at once; 1031 bytes take about 0.54 s at 19200
  EXPECT_EQ(port.readUntil("\n"), "SEND\r\n");
  EXPECT_GE(Clock::now() - sent, 450ms);
}

TEST_F(ModemProcessTest, HangUpAtClosesTheLineAndExitsWithTheSummary) {
  ASSERT_NO_FATAL_FAILURE(start({"--hangup-at", "2"}));
  PortEnd port(link);
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
  port.write(Block(3));
  EXPECT_EQ(port.readUntil("\n"), "SEND\r\n");
  port.write(Block(4));
  EXPECT_TRUE(port.hungUp());
  expectEnd("qrv750-modem: hung up: 2 blocks, 0 resends, 0 bad blocks, flash written to " + flash, 0);
  expectFlashHolds({3, 4});
}

TEST_F(ModemProcessTest, AStopSignalRemovesTheLinkAndSummarisesTheUploadInProgress) {
  ASSERT_NO_FATAL_FAILURE(start({}));
  PortEnd port(link);
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
  port.write(Block(0));
  EXPECT_EQ(port.readUntil("\n"), "SEND\r\n");
  modem->signal(SIGTERM);
  expectEnd("qrv750-modem: stopped: 1 blocks, 0 resends, 0 bad blocks", 0);
  EXPECT_FALSE(fs::exists(flash)) << "an interrupted upload leaves no flash file";
}

TEST_F(ModemProcessTest, AFlashItCannotWriteIsReportedAndFailsTheRun) {
  flash = dir / "no-such-dir/flash.bin";
  ASSERT_NO_FATAL_FAILURE(start({"--once"}));
  PortEnd port(link);
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
  port.write("UPLOAD DONE\r");
  EXPECT_EQ(port.readUntil("\n"), "THANK YOU\r\n");
  auto summary = modem->readLine();
  ASSERT_TRUE(summary);
  EXPECT_THAT(*summary, StartsWith("qrv750-modem: upload complete: 0 blocks"));
  EXPECT_THAT(*summary, HasSubstr("flash not written to " + flash + ": File not found"));
  EXPECT_EQ(modem->waitExit(kPatience), 1);
}

TEST_F(ModemProcessTest, AStaleLinkIsReplaced) {
  fs::create_directories(dir / "dosdevices");
  fs::create_symlink("/dev/null/gone", link);
  ASSERT_NO_FATAL_FAILURE(start({}));
  PortEnd port(link);
  ASSERT_NO_FATAL_FAILURE(startUpload(port));
}

TEST_F(ModemProcessTest, AFileInThePlaceOfTheLinkIsLeftAloneAndRefused) {
  fs::create_directories(dir / "dosdevices");
  std::ofstream(link) << "mine";
  ChildProcess refused(kModem, {"--link", link}, dir / "stderr.txt");
  EXPECT_EQ(refused.readLine(), std::nullopt);
  EXPECT_EQ(refused.waitExit(kPatience), 1);
  EXPECT_EQ(ReadFile(link), "mine");
  EXPECT_THAT(ReadFile(dir / "stderr.txt"), HasSubstr(link));
}

TEST_F(ModemProcessTest, BadArgumentsGiveUsageAndStatusTwo) {
  ChildProcess bad(kModem, {"--baud", "fast"}, dir / "stderr.txt");
  EXPECT_EQ(bad.readLine(), std::nullopt);
  EXPECT_EQ(bad.waitExit(kPatience), 2);
  EXPECT_THAT(ReadFile(dir / "stderr.txt"), HasSubstr("Usage: qrv750-modem"));

  ChildProcess help(kModem, {"--help"}, dir / "stderr.txt");
  EXPECT_EQ(help.readLine(), "Usage: qrv750-modem [options]");
  EXPECT_EQ(help.waitExit(kPatience), 0);
}

// --count: several modems from one process, each on its own link with its own flash and its
// own summary lines; one that hangs up ends alone, and --once ends the run when every other
// has completed.
TEST(ModemCount, SeveralModemsEachWithItsLinkFlashAndSummary) {
  TempDir dir;
  ChildProcess modems(kModem,
                      {"--count", "3", "--first", "4", "--link", dir / "dd/com", "--flash", dir / "flash.bin", "--once",
                       "--hangup-at", "1"},
                      dir / "stderr.txt");
  for (int n = 4; n <= 6; ++n) {
    auto ready = modems.readLine();
    ASSERT_TRUE(ready) << ReadFile(dir / "stderr.txt");
    EXPECT_THAT(*ready, HasSubstr("(COM link " + dir / ("dd/com" + std::to_string(n)) + ")"));
  }
  {
    PortEnd four(dir / "dd/com4");
    ASSERT_NO_FATAL_FAILURE(StartUpload(four));
    four.write(Block(7));
    EXPECT_TRUE(four.hungUp());
  }
  EXPECT_EQ(modems.readLine(),
            "qrv750-modem: com4: hung up: 1 blocks, 0 resends, 0 bad blocks, flash written to " + dir / "flash-com4.bin");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dd/com4")));
  for (int n : {6, 5}) {
    PortEnd port(dir / ("dd/com" + std::to_string(n)));
    ASSERT_NO_FATAL_FAILURE(StartUpload(port));
    port.write("UPLOAD DONE\r");
    EXPECT_EQ(port.readUntil("\n"), "THANK YOU\r\n");
    const std::string name = "com" + std::to_string(n);
    EXPECT_EQ(modems.readLine(), "qrv750-modem: " + name + ": upload complete: 0 blocks, 0 resends, 0 bad blocks, "
                                 "flash written to " + dir / ("flash-" + name + ".bin"));
    if (n == 6) {
      EXPECT_TRUE(modems.keepsRunningFor(500ms)) << "com5 has not completed yet";
    }
  }
  EXPECT_EQ(modems.waitExit(kPatience), 0);
  EXPECT_EQ(ReadFile(dir / "stderr.txt"), "");
}
