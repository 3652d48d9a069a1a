// fwbtool upload: the window's run commands and ticks on a real clock, without a window.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Headless.h"
#include "capture/CaptureFile.h"
#include "platform/EventPump.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "sequencer/UploadSequencer.h"

namespace fwbtool {

using namespace qrv;

namespace {

volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

// Label texts may carry the modem's line ends; print them on one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (ch == '\r' || ch == '\n') continue;
    out += (ch < 32 || ch == 127) ? '.' : static_cast<char>(ch);
  }
  return out;
}

class Printer {
public:
  explicit Printer(bool terminal) : terminal_(terminal) {}

  void show(const Controls& now) {
    const LabelState Controls::*labels[] = {&Controls::Label12, &Controls::Label8, &Controls::Label15,
                                            &Controls::Label4, &Controls::Label2, &Controls::Label10};
    for (auto label : labels) {
      const LabelState& l = now.*label;
      const LabelState& before = last_.*label;
      if (l.text == before.text && l.visible == before.visible) continue;
      if (l.text.empty() || !l.visible) continue;
      if (label == &Controls::Label2 && l.text.starts_with("Sending block ")) {
        progress(now, l.text);
        continue;
      }
      line(OneLine(l.text));
    }
    last_ = now;
  }

  void finish() {
    if (barShown_) std::fputc('\n', stdout);
    barShown_ = false;
    std::fflush(stdout);
  }

private:
  void line(const std::string& text) {
    finish();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

  void progress(const Controls& c, const std::string& text) {
    const int percent = c.GaugeMax > 0 ? static_cast<int>(100LL * c.GaugePosition / c.GaugeMax) : 100;
    if (terminal_) {
      constexpr int width = 30;
      const int filled = percent * width / 100;
      std::printf("\r[%s%s] %3d%% %s", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                  percent, text.c_str());
      std::fflush(stdout);
      barShown_ = true;
    } else if (percent != lastPercent_ && percent % 10 == 0) {
      line(text);
    }
    lastPercent_ = percent;
  }

  bool terminal_;
  bool barShown_ = false;
  int lastPercent_ = -1;
  Controls last_;
};

}  // namespace

const char* const UploadUsage =
    "  upload --port N [--baud 19200|38400] [--type M+C|BULK] [--capture] [--dosdevices DIR] FILE\n"
    "                     upload FILE (.hex, .h86, .mcs, .bin or .fwb) to the modem on port N\n"
    "                     (1 to 19: DIR/comN when it exists, else /dev/ttyS<N-1>; DIR defaults\n"
    "                     to the dosdevices/ that fwbtool ports shows); --capture appends to\n"
    "                     Capture.txt beside that dosdevices/; exit 0 only when the upload is\n"
    "                     complete\n";

int RunUpload(const Args& args) {
  std::string port, baud = "38400", file, deviceDir;
  int type = 0;
  bool captureWanted = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string t;
    if (a == "--port" && value(port)) continue;
    if (a == "--baud" && value(baud)) continue;
    if (a == "--dosdevices" && value(deviceDir)) continue;
    if (a == "--capture") {
      captureWanted = true;
      continue;
    }
    if (a == "--type" && value(t)) {
      if (t == "M+C") type = 0;
      else if (t == "BULK") type = 1;
      else {
        ReportError("upload type must be M+C or BULK, not " + t);
        return ExitUsage;
      }
      continue;
    }
    if (!a.starts_with("--") && file.empty()) {
      file = a;
      continue;
    }
    std::cerr << "usage: fwbtool\n" << UploadUsage;
    return ExitUsage;
  }
  if (file.empty() || port.empty()) {
    std::cerr << "usage: fwbtool\n" << UploadUsage;
    return ExitUsage;
  }
  if (baud != "19200" && baud != "38400") {
    ReportError("baud rate must be 19200 or 38400, not " + baud);
    return ExitUsage;
  }
  int portNumber = 0;
  try {
    portNumber = std::stoi(port);
  } catch (...) {
  }
  if (portNumber < 1 || portNumber > 19 || std::to_string(portNumber) != port) {
    ReportError("port must be a number from 1 to 19, not " + port);
    return ExitUsage;
  }
  if (!FileExists(file)) {
    ReportError("File not found: " + file);
    return ExitFailed;
  }

  QueuedEventPump pump;
  int errorCount = 0;
  auto errorBox = [&](const std::string& text) {
    ++errorCount;
    // A box of several lines (a port that cannot be opened names its device on a second
    // line) gives as many report lines.
    for (std::size_t from = 0;;) {
      const std::size_t end = text.find('\n', from);
      ReportError(OneLine(text.substr(from, end - from)));
      if (end == std::string::npos) break;
      from = end + 1;
    }
  };
  TSerial serial(pump, errorBox);
  serial.setDataBits(d8bit);
  serial.setCheckParity(false);
  if (!deviceDir.empty()) serial.setDeviceDirectory(deviceDir.ends_with('/') ? deviceDir : deviceDir + "/");
  // A capture file that fails is reported but does not stop the upload.
  CaptureFile::Hooks captureHooks;
  const WritableFiles files = WritableFilesDir();
  captureHooks.programDir = files.dir;
  captureHooks.makeDir = [files] { CreateWritableFilesDir(files); };
  captureHooks.errorBox = [](const std::string& text) { ReportError(OneLine(text)); };
  captureHooks.clock = LocalTimeOfDay;
  CaptureFile capture(std::move(captureHooks));
  if (captureWanted) capture.ToggleCapture();
  NoCommsSettings settings;
  GivenFile chooser(file);
  UploadSequencer seq({pump, serial, errorBox, capture, settings, chooser});
  serial.OnRxData = [&] { seq.ReadMessage(); };
  seq.controls().CommPortBoxText = port;
  seq.controls().BaudRateBoxText = baud;
  seq.controls().UpTypeIndex = type;

  // Settings are not stored from the command line: a scripted upload must not change the
  // port the window offers next time.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  Printer printer(::isatty(STDOUT_FILENO));

  auto runUntilIdle = [&] {
    return TickUntilIdle(seq, pump, [] { return interrupted != 0; }, [&] { printer.show(seq.controls()); });
  };
  auto abandon = [&] {
    printer.finish();
    std::cerr << "fwbtool: interrupted; the modem is left waiting\n";
    seq.BtnBackToStartClick();
    capture.StopCapture();
    return 130;
  };

  seq.Btn2UploadClick();
  printer.show(seq.controls());
  if (!runUntilIdle()) return abandon();
  if (!serial.IsOpen()) return ExitFailed;

  const int errorsBefore = errorCount;
  seq.BtnChooseFileClick();
  printer.show(seq.controls());
  if (errorCount != errorsBefore) return ExitFailed;
  if (seq.SequencerState() != 0 && !runUntilIdle()) return abandon();
  if (errorCount != errorsBefore || !seq.controls().BtnStartRun) return ExitFailed;

  seq.BtnStartRunClick();
  printer.show(seq.controls());
  if (!runUntilIdle()) return abandon();
  printer.finish();
  const bool complete = seq.controls().HelpContext == 5;
  seq.BtnBackToStartClick();
  capture.StopCapture();
  return complete ? ExitOk : ExitFailed;
}

}  // namespace fwbtool
