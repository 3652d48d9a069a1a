// The real qrv750-modem over its real pseudo-terminal, spoken to by hand the way the uploader
// speaks. Waits are bounded generously (slow sanitizer builds); no test depends on speed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "ModemTestBlocks.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qrv::modem::testing;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kPatience = 20s;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/qrv-modem-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The simulator as a child process: standard output read line by line, standard error into a
// file; killed and reaped at the end of the test whatever happened.
class ModemProcess {
public:
  ModemProcess(const std::vector<std::string>& args, const std::string& stderrPath) {
    const char* bin = std::getenv("QRV_BIN_DIR");
    std::string program = std::string(bin ? bin : "build/bin") + "/qrv750-modem";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (err != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + program);
    }
  }
  ~ModemProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  ModemProcess(const ModemProcess&) = delete;
  ModemProcess& operator=(const ModemProcess&) = delete;

  // The next line of its standard output, without the line end; nothing at its end.
  std::optional<std::string> readLine() {
    auto deadline = Clock::now() + kPatience;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return std::nullopt;
      char chunk[512];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void signal(int sig) { ::kill(pid_, sig); }

  // False when the process ends (its output closes) within `grace`; true otherwise.
  bool keepsRunningFor(std::chrono::milliseconds grace) {
    auto deadline = Clock::now() + grace;
    for (;;) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return true;
      char chunk[512];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Its exit status; -1 when it did not end in time (it is killed then).
  int waitExit() {
    auto deadline = Clock::now() + kPatience;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) return -1;  // the destructor kills it
      ::poll(nullptr, 0, 10);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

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

class ModemProcessTest : public ::testing::Test {
protected:
  // Starts the simulator on a link in a fresh directory and waits for its ready line.
  void start(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--link", link, "--flash", flash};
    args.insert(args.end(), extra.begin(), extra.end());
    modem = std::make_unique<ModemProcess>(args, dir / "stderr.txt");
    auto ready = modem->readLine();
    ASSERT_TRUE(ready) << ReadFile(dir / "stderr.txt");
    EXPECT_THAT(*ready, StartsWith("qrv750-modem: listening on /dev/pts/"));
    EXPECT_THAT(*ready, HasSubstr("(COM link " + link + ")"));
  }

  // UP MC, GO and the erase, up to the modem's request for the first block.
  static void startUpload(PortEnd& port) {
    ASSERT_TRUE(port.isOpen());
    port.write("UP MC\r");
    // Exactly this: no echo of the command, no changed line ends.
    ASSERT_EQ(port.readUntil("\n"), "READY\r\n");
    port.write("GO\r");
    ASSERT_EQ(port.readUntil("SEND\r\n"), "ERASING...\r\nERASE COMPLETE\r\nSEND\r\n");
  }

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
    EXPECT_EQ(modem->waitExit(), status);
    EXPECT_TRUE(linkGone());
  }

  TempDir dir;
  std::string link = dir / "dosdevices/com1";
  std::string flash = dir / "flash.bin";
  std::unique_ptr<ModemProcess> modem;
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
  EXPECT_EQ(modem->waitExit(), 1);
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
  ModemProcess refused({"--link", link}, dir / "stderr.txt");
  EXPECT_EQ(refused.readLine(), std::nullopt);
  EXPECT_EQ(refused.waitExit(), 1);
  EXPECT_EQ(ReadFile(link), "mine");
  EXPECT_THAT(ReadFile(dir / "stderr.txt"), HasSubstr(link));
}

TEST_F(ModemProcessTest, BadArgumentsGiveUsageAndStatusTwo) {
  ModemProcess bad({"--baud", "fast"}, dir / "stderr.txt");
  EXPECT_EQ(bad.readLine(), std::nullopt);
  EXPECT_EQ(bad.waitExit(), 2);
  EXPECT_THAT(ReadFile(dir / "stderr.txt"), HasSubstr("Usage: qrv750-modem"));

  ModemProcess help({"--help"}, dir / "stderr.txt");
  EXPECT_EQ(help.readLine(), "Usage: qrv750-modem [options]");
  EXPECT_EQ(help.waitExit(), 0);
}
