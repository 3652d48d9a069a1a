#pragma once
// A sequencer wired to a real TSerial whose port is one end of a pseudo-terminal; the test
// holds the other end and plays the modem line by line, ticking by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sequencer/UploadSequencer.h"
#include "support/UploadFiles.h"

namespace qrv::test {

namespace fs = std::filesystem;

class ScriptedChooser : public FileChooser {
public:
  void SetFilter(const std::string& filter) override { this->filter = filter; }
  bool Execute(std::string& chosen) override {
    ++shown;
    if (answer.empty()) return false;
    chosen = answer;
    return true;
  }
  std::string filter;
  std::string answer;
  int shown = 0;
};

// Capture as the sequencer hands it over: every line with its tag, every block dump and every
// switch, in order and without the capture file's duplicate rule.
class RecordingCapture : public CaptureSink {
public:
  bool CaptureOn() const override { return on; }
  void WriteCaptureLine(const std::string& text, const std::string& tag) override { lines.push_back(tag + text); }
  void DumpBlock(const UploadBlock& block) override {
    lines.push_back("[dump]" + std::string(block.begin(), block.begin() + AddressTextSize));
  }
  void ToggleCapture() override {
    on = !on;
    lines.push_back(on ? "[switched on]" : "[switched off]");
  }
  void StopCapture() override { on = false; }

  // The lines written since the last call.
  std::vector<std::string> take() { return std::exchange(lines, {}); }

  bool on = false;
  std::vector<std::string> lines;
};

class RecordingSettings : public CommsSettingsStore {
public:
  void SaveCommsSettings(const std::string& commPortText, const std::string& baudRateText) override {
    saved.push_back(commPortText + "," + baudRateText);
  }
  std::vector<std::string> saved;
};

class SequencerFixture : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qrv-seq-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "dosdevices");
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Keep the slave open here too, so the line never hangs up between opens.
    keepSlave = slave;
    fs::create_symlink(name, dir / "dosdevices" / "com1");
    serial = std::make_unique<TSerial>(pump, [this](const std::string& t) {
      errors.push_back(t);
      if (errorsDuringBox) errorsDuringBox();
    });
    serial->setDeviceDirectory((dir / "dosdevices").string() + "/");
    serial->setDataBits(d8bit);
    serial->setCheckParity(false);
    seq = std::make_unique<UploadSequencer>(UploadSequencer::Hooks{
        pump, *serial,
        [this](const std::string& t) {
          errors.push_back(t);
          if (errorsDuringBox) errorsDuringBox();
        },
        capture, settings, chooser,
        [this] { return now; }, "."});
    serial->OnRxData = [this] {
      const std::size_t before = seq->ReceiveBuffer().size();
      seq->ReadMessage();
      delivered += seq->ReceiveBuffer().size() - before;
    };
  }

  void TearDown() override {
    seq.reset();
    serial.reset();
    if (master >= 0) ::close(master);
    if (keepSlave >= 0) ::close(keepSlave);
    fs::remove_all(dir);
  }

  // The modem sends text; returns once the sequencer's receive handler has taken all of it.
  void modemSays(const std::string& text) {
    ASSERT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    const std::size_t target = delivered + text.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (delivered < target) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "receive handler never got the text";
      pump.waitForPending(20);
      pump.processEvents();
    }
  }

  // Everything the uploader has sent so far (waits briefly for it to arrive).
  std::string modemHears(int waitMs = 200) {
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      waitMs = 20;
    }
    return got;
  }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) seq->tick();
  }

  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }

  // A sound block upload file of n blocks (see SoundUploadFile).
  std::string makeUploadFile(const std::string& name, int n) {
    writeFile(name, testsupport::SoundUploadFile(n));
    return (dir / name).string();
  }

  // Start, open COM 1, choose an upload file of n blocks: ends ready in state 0.
  void readyWithBlocks(int n) {
    seq->controls().CommPortBoxText = "1";
    seq->controls().BaudRateBoxText = "19200";
    seq->Btn2UploadClick();
    ticks(3);  // 5, 6, 10
    ASSERT_TRUE(serial->IsOpen()) << (errors.empty() ? "" : errors.front());
    chooser.answer = makeUploadFile("fw.fwb", n);
    seq->BtnChooseFileClick();
    ASSERT_EQ(seq->SequencerState(), 42);
    ticks(1);
  }

  // The modem's end of the line goes away; returns once the port has reported it.
  void hangUp() {
    ::close(master);
    master = -1;
    ::close(keepSlave);
    keepSlave = -1;
    const std::size_t before = errors.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (errors.size() == before && std::chrono::steady_clock::now() < deadline) {
      pump.waitForPending(20);
      pump.processEvents();
    }
    ASSERT_EQ(errors.size(), before + 1) << "the port never reported the hang-up";
    ASSERT_TRUE(serial->LineLost());
  }

  // From ready: start the run and get through handshake and erase into the transfer.
  void throughEraseIntoTransfer() {
    seq->BtnStartRunClick();
    ticks(1);  // 44
    modemSays("READY\r\n");
    ticks(2);  // 45, 54
    modemSays("ERASING...\r\n");
    ticks(2);  // 55, 56
    modemSays("ERASE COMPLETE\r\n");
    ticks(3);  // 57, 58, 66
    ASSERT_EQ(seq->SequencerState(), 67);
    modemHears(50);
  }

  fs::path dir;
  int master = -1;
  int keepSlave = -1;
  QueuedEventPump pump;
  RecordingCapture capture;
  RecordingSettings settings;
  ScriptedChooser chooser;
  TimeOfDay now = 10 * 3600 * 1000;
  std::vector<std::string> errors;
  std::function<void()> errorsDuringBox;  // runs while an error box (the port's or the run's) would be open
  std::size_t delivered = 0;
  std::unique_ptr<TSerial> serial;
  std::unique_ptr<UploadSequencer> seq;
};

}  // namespace qrv::test
