// Any bytes from the modem, with ticks between them, through the line dialogue of a run:
// handshake, erase, and the transfer's decision on each reply (send, resend, failed, noise).
// The bytes arrive the real way, through a pseudo-terminal and the port's receive thread.
// An input is a list of chunks, each a length byte and that many bytes; one tick follows
// each chunk. The pseudo-terminal, the upload file and the scratch directory are made once.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzFiles.h"
#include "line/Headless.h"
#include "sequencer/UploadSequencer.h"
#include "support/UploadFiles.h"

namespace {

using namespace qrv;
namespace fs = std::filesystem;

constexpr int MaxTicks = 256;
constexpr int UploadBlocks = 2;

struct Line {
  int master = -1;
  int keepSlave = -1;  // so that the line never hangs up between inputs
  fs::path devices = fuzz::ScratchDir() / "dosdevices";
  std::string uploadFile = (fuzz::ScratchDir() / "fw.fwb").string();

  Line() {
    fs::create_directories(devices);
    char name[128] = {};
    if (::openpty(&master, &keepSlave, name, nullptr, nullptr) != 0) std::abort();
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    fs::create_symlink(name, devices / "com1");
    const std::string bytes = testsupport::SoundUploadFile(UploadBlocks);
    fuzz::WriteInput(uploadFile, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  // Throws away what the uploader sent, so that its writes never fill the line.
  void drain() const {
    char buf[4096];
    while (::read(master, buf, sizeof buf) > 0) {
    }
  }
};

// Waits until the receive handler has taken every byte written so far.
void AwaitDelivery(QueuedEventPump& pump, const std::size_t& delivered, std::size_t target) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (delivered < target) {
    if (std::chrono::steady_clock::now() > deadline) __builtin_trap();  // bytes from the line lost
    pump.waitForPending(10);
    pump.processEvents();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Line line;
  QueuedEventPump pump;
  NoCapture capture;
  NoCommsSettings settings;
  qrv::GivenFile chooser(line.uploadFile);
  std::size_t delivered = 0;
  int errorBoxes = 0;

  TSerial serial(pump, [&](const std::string&) { ++errorBoxes; });
  serial.setDeviceDirectory(line.devices.string() + "/");
  serial.setDataBits(d8bit);
  serial.setCheckParity(false);
  UploadSequencer seq(UploadSequencer::Hooks{
      pump, serial, [&](const std::string&) { ++errorBoxes; }, capture, settings, chooser,
      [] { return TimeOfDay{10 * 3600 * 1000}; }, "."});
  serial.OnRxData = [&] {
    const std::size_t before = seq.ReceiveBuffer().size();
    seq.ReadMessage();
    delivered += seq.ReceiveBuffer().size() - before;
  };

  // Ready to run: port open, upload file chosen, the run started (44 says hello).
  seq.controls().CommPortBoxText = "1";
  seq.controls().BaudRateBoxText = "19200";
  seq.Btn2UploadClick();
  for (int i = 0; i < 3; ++i) seq.tick();
  if (!serial.IsOpen()) std::abort();
  seq.BtnChooseFileClick();
  seq.tick();
  seq.BtnStartRunClick();
  seq.tick();
  line.drain();

  std::size_t written = 0;
  std::size_t at = 0;
  for (int tick = 0; tick < MaxTicks && at < size; ++tick) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    const std::uint8_t* chunk = data + at + 1;
    at += 1 + n;
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(line.master, chunk + done, n - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
        written += static_cast<std::size_t>(w);
      } else {
        // The line is full: let the port's thread take some first.
        AwaitDelivery(pump, delivered, written);
      }
    }
    AwaitDelivery(pump, delivered, written);
    seq.tick();
    line.drain();
    // A run that ended (state 0) takes no more bytes.
    if (seq.Idle()) break;
  }
  serial.ClosePort();
  line.drain();
  return 0;
}
