// Whole uploads driven by clicking the window's buttons, against the simulated modem on a
// pseudo-terminal linked as port 1, or behind Debian's ser2net with port 1 linked to its address.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "WindowFixture.h"
#include "support/Loopback.h"
#include "ui/qt/GaugeBar.h"

namespace qrv::ui::test {
namespace {

constexpr int kBlockData = 1024;
constexpr int kImageSize = 4 * 1024 * 1024;

// qrv750-modem in a child process; its output lines are read as they come.
class Modem {
public:
  ~Modem() { stop(); }

  void start(const std::vector<std::string>& args) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> all{Env("QRV_BIN_DIR") + "/qrv750-modem"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // The modem goes with the test, also when the test dies.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    ASSERT_TRUE(waitForLine("listening on", 10000)) << output_;
  }

  // Reads the modem's output until a line holds text; true when it came within timeoutMs.
  bool waitForLine(const std::string& text, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (output_.find(text, seen_) == std::string::npos) {
      const int left = timeoutMs - static_cast<int>(timer.elapsed());
      if (left <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, std::min(left, 20)) > 0) {
        char buf[512];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<std::size_t>(n));
      }
      QCoreApplication::processEvents();  // the window goes on meanwhile
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }
  const std::string& output() const { return output_; }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};

class UploadByClicking : public WindowFixture {
protected:
  void SetUp() override {
    if (!fs::exists(Env("QRV_BIN_DIR") + "/qrv750-modem")) GTEST_SKIP() << "qrv750-modem is not built";
    WindowFixture::SetUp();
  }

  // A flash image with `blocks` written blocks spread over the 4 MiB, the rest blank.
  std::string writeImage(const std::string& name, int blocks) {
    std::string image(kImageSize, '\xFF');
    const std::size_t stride = static_cast<std::size_t>(kImageSize / kBlockData / blocks) * kBlockData;
    for (int i = 0; i < blocks; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * stride;
      for (int k = 0; k < kBlockData; ++k) image[at + static_cast<std::size_t>(k)] = static_cast<char>((i * 31 + k) & 0x7F);
    }
    writeFile(name, image);
    return image;
  }

  void startModem(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--link", path("dosdevices/com1"), "--flash", path("flash.bin")};
    args.insert(args.end(), extra.begin(), extra.end());
    modem.start(args);
  }

  // Start Upload, choose the file, and wait until Start Upload of the run box is offered.
  void prepareRun(const std::string& file) {
    startWindow();
    Click(form->Btn2Upload);
    ASSERT_TRUE(WaitFor([&] { return form->BtnChooseFile->isVisible(); }, 8000))
        << form->Label12->text().toStdString();
    chooser.answer = path(file);
    Click(form->BtnChooseFile);
    ASSERT_TRUE(WaitFor([&] { return form->BtnStartRun->isVisible() && form->sequencer().SequencerState() == 0; }, 15000))
        << form->Label12->text().toStdString();
  }

  // A long upload, paced like a real line, under way until block `block` has gone out.
  void uploadUpToBlock(int block) {
    ASSERT_NO_FATAL_FAILURE(startModem({"--baud", "38400"}));
    writeImage("fw.bin", 200);
    ASSERT_NO_FATAL_FAILURE(prepareRun("fw.bin"));
    Click(form->BtnStartRun);
    const QString sending = QStringLiteral("Sending block %1 of").arg(block);
    ASSERT_TRUE(WaitFor([&] { return form->Label2->text().startsWith(sending); }, 30000))
        << form->Label2->text().toStdString();
  }

  Modem modem;
};

TEST_F(UploadByClicking, WholeUploadEndsCompleteWithTheImageInTheFlash) {
  ASSERT_NO_FATAL_FAILURE(startModem());
  const std::string image = writeImage("fw.bin", 30);
  ASSERT_NO_FATAL_FAILURE(prepareRun("fw.bin"));
  EXPECT_EQ(form->HelpContext(), 4);
  EXPECT_TRUE(form->Label8->text().startsWith("Upload will be 30 blocks,")) << form->Label8->text().toStdString();
  Click(form->BtnStartRun);
  ASSERT_TRUE(WaitFor([&] { return form->Label10->text() == "The 750 will re-boot. Upload is complete"; }, 60000))
      << form->Label2->text().toStdString();
  EXPECT_EQ(form->HelpContext(), 5);
  EXPECT_TRUE(form->Label10->isVisible());
  EXPECT_EQ(form->Label15->text(), "Software Upload complete");
  EXPECT_TRUE(form->Label4->text().startsWith("Upload complete. Time taken: "));
  EXPECT_TRUE(form->Gauge->isHidden());
  EXPECT_TRUE(form->BtnRepeatUpload->isVisible());

  ASSERT_TRUE(modem.waitForLine("flash written to", 10000)) << modem.output();
  std::ifstream in(path("flash.bin"), std::ios::binary);
  const std::string flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(flash == image) << "the flash received differs from the image";

  Click(form->BtnBackToStart);
  EXPECT_EQ(form->HelpContext(), 1);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// Port 1 stands for a serial device server's rfc2217 port: the window reaches it by its
// number, with no control of its own changed, and the flash is the image, byte 255 and all.
TEST_F(UploadByClicking, ThroughADeviceServerByALinkedNumber) {
  const std::string ser2net = "/usr/sbin/ser2net";
  if (!fs::exists(ser2net)) GTEST_SKIP() << "ser2net is missing (scripts/setup installs it)";
  // The modem hears only 38400 baud, and ser2net's line starts at 9600: the window's port sets it.
  ASSERT_NO_FATAL_FAILURE(modem.start({"--link", path("modem"), "--flash", path("flash.bin"), "--line-baud", "38400"}));
  pid_t server = -1;
  const auto stop = [&server] {
    if (server <= 0) return;
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    server = -1;
  };
  struct Reaped {
    std::function<void()> stop;
    ~Reaped() { stop(); }
  } reaped{stop};
  std::string why;
  const std::vector<int> ports = qrv::testsupport::ListeningAtReservedPorts(
      1,
      [&](const std::vector<int>& at) {
        std::ofstream(path("ser2net.yaml")) << "connection: &modem\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << at[0]
                                            << "\n  enable: on\n  connector: serialdev," << path("modem")
                                            << ",9600n81,local\n";
        const std::string log = path("ser2net.err"), yaml = path("ser2net.yaml"), pid = path("ser2net.pid");
        server = ::fork();
        if (server == 0) {
          ::prctl(PR_SET_PDEATHSIG, SIGTERM);
          const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (err >= 0) ::dup2(err, 2);
          ::execl(ser2net.c_str(), ser2net.c_str(), "-n", "-d", "-c", yaml.c_str(), "-P", pid.c_str(),
                  static_cast<char*>(nullptr));
          ::_exit(127);
        }
        return server;
      },
      [&] {
        std::ifstream in(path("ser2net.err"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      },
      stop, why);
  ASSERT_EQ(ports.size(), 1u) << why;
  const int port = ports[0];
  fs::create_directories(path("dosdevices"));
  const std::string address = "rfc2217://127.0.0.1:" + std::to_string(port);
  fs::create_symlink(address, path("dosdevices/com1"));

  std::string image(kImageSize, '\xFF');
  for (int i = 0; i < 12; ++i) {
    for (int k = 0; k < kBlockData; k += 2) image[static_cast<std::size_t>(i * 7 * kBlockData + k)] = static_cast<char>(i);
  }
  writeFile("fw.bin", image);
  ASSERT_NO_FATAL_FAILURE(prepareRun("fw.bin"));
  Click(form->BtnStartRun);
  ASSERT_TRUE(WaitFor([&] { return form->Label10->text() == "The 750 will re-boot. Upload is complete"; }, 60000))
      << form->Label2->text().toStdString() << modem.output();
  if (const char* shot = std::getenv("QRV_NET_SHOT")) form->grab().save(shot);
  ASSERT_TRUE(modem.waitForLine("flash written to", 10000)) << modem.output();
  std::ifstream in(path("flash.bin"), std::ios::binary);
  const std::string flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(flash == image) << "the flash received through the device server differs from the image";
  Click(form->BtnBackToStart);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(UploadByClicking, GoBackDuringTheTransferStopsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(uploadUpToBlock(3));
  Click(form->BtnBackToStart);
  const QString stoppedAt = form->Label2->text();
  EXPECT_EQ(form->sequencer().SequencerState(), 0);
  EXPECT_FALSE(form->Serial1().IsOpen());
  EXPECT_FALSE(form->OpeningBox->isHidden());
  EXPECT_TRUE(form->MainBox->isHidden());
  QTest::qWait(600);  // a dozen ticks at 50 ms
  EXPECT_EQ(form->Label2->text(), stoppedAt);
  EXPECT_EQ(form->sequencer().SequencerState(), 0);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(UploadByClicking, CloseDuringTheTransferEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(uploadUpToBlock(3));

  // As in the program: the event loop runs until the window is closed.
  QString closedAt;
  QElapsedTimer sinceClose;
  QTimer::singleShot(0, form.get(), [&] {
    closedAt = form->Label2->text();
    sinceClose.start();
    form->BtnClose->click();
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  const int status = QApplication::exec();
  EXPECT_EQ(status, 0) << "the event loop did not end";
  EXPECT_LT(sinceClose.elapsed(), 1000);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->Serial1().IsOpen());
  EXPECT_EQ(form->Label2->text(), closedAt) << "a block went out after Close";
  form.reset();  // the program's end: the window and its port go
  EXPECT_TRUE(errors.empty()) << errors[0];
}

}  // namespace
}  // namespace qrv::ui::test
