// fwbtool upload: the window's run commands and ticks on a real clock, without a window; to
// one port as the window does it, or to several ports at once.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "ManyPorts.h"
#include "PortList.h"
#include "PortUpload.h"
#include "Shown.h"
#include "UploadReport.h"
#include "convert/FirmwareNames.h"
#include "platform/BinaryFile.h"
#include "platform/EventPump.h"
#include "sequencer/SequencerHooks.h"
#include "platform/Paths.h"

namespace fwbtool {

using namespace qrv;

namespace {

constexpr int ExitInterrupted = 130;

// The one port's changes as lines, the progress as a bar on a terminal.
class Printer {
public:
  explicit Printer(bool terminal) : terminal_(terminal) {}

  void show(const Controls& now) {
    for (const ShownLine& l : changes_.take(now)) {
      if (l.progress) progress(l.percent, l.text);
      else line(l.text);
    }
  }

  void finish() {
    if (barShown_) std::fputc('\n', stdout);
    barShown_ = false;
    std::fflush(stdout);
  }

private:
  void line(const std::string& text) {
    finish();
    Printf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
  }

  void progress(int percent, const std::string& text) {
    if (terminal_) {
      constexpr int width = 30;
      const int filled = percent * width / 100;
      Printf(stdout, "\r[%s%s] %3d%% %s", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                  percent, text.c_str());
      std::fflush(stdout);
      barShown_ = true;
    } else if (percent != lastPercent_ && percent % 10 == 0) {
      line(text);
    }
    lastPercent_ = percent;
  }

  LabelChanges changes_;
  bool terminal_;
  bool barShown_ = false;
  int lastPercent_ = -1;
};

// The block upload file for `file`, made as the window makes it when the file is chosen (a
// block upload file is taken as it is); nothing when it could not be made, which was reported.
// Prints what the window shows meanwhile.
std::optional<std::string> ConvertOnce(const std::string& file, int baud) {
  if (NamesForChosenFile(file).kind == FirmwareKind::UploadFile) return file;
  QueuedEventPump pump;
  int errors = 0;
  auto errorBox = [&](const std::string& text) {
    ++errors;
    ReportError(OneLine(text));
  };
  TSerial serial(pump, errorBox);  // never opened: it only lends its baud rate to the estimate
  serial.setBaudrate(baud);
  NoCapture capture;
  NoCommsSettings settings;
  GivenFile chooser(file);
  UploadSequencer seq({pump, serial, errorBox, capture, settings, chooser});
  LabelChanges changes;
  auto show = [&] {
    for (const ShownLine& line : changes.take(seq.controls())) Printf(stdout, "%s\n", line.text.c_str());
    std::fflush(stdout);
  };
  seq.BtnChooseFileClick();
  show();
  // The conversion steps talk to no modem, so they need no clock: one tick after the other.
  for (int ticks = 0; errors == 0 && seq.SequencerState() != 0 && ticks < 100; ++ticks) {
    seq.tick();
    show();
  }
  if (errors != 0 || !seq.controls().BtnStartRun) return std::nullopt;
  return seq.Names().uploadPath;
}

int ExitStatus(const std::vector<PortResult>& results) {
  for (const PortResult& r : results) {
    if (r.outcome != Outcome::Complete) return ExitFailed;
  }
  return ExitOk;
}

// The report is opened before anything else happens, so that a path it cannot be written to
// is known before an upload of twenty minutes, not after it.
class ReportFile {
public:
  explicit ReportFile(std::string path) : path_(std::move(path)) {
    if (!path_.empty()) file_.open(path_, BinaryFile::Mode::CreateReadWrite);
  }
  void write(const std::string& file, int baud, const std::vector<PortResult>& results) {
    if (path_.empty()) return;
    const std::string json = ReportJson(file, baud, results);
    file_.write(json.data(), json.size());
    file_.close();
  }

private:
  std::string path_;
  BinaryFile file_;
};

int UploadToOnePort(const PortUpload::Options& options, ReportFile& report) {
  Printer printer(StdoutIsTerminal());
  PortUpload upload(options, [](const std::string& text) { ReportError(text); },
                    [&](const UploadSequencer& seq) { printer.show(seq.controls()); });
  const PortResult result = upload.run([] { return InterruptRequested(); });
  printer.finish();
  if (result.outcome == Outcome::Interrupted) std::cerr << "fwbtool: interrupted; the modem is left waiting\n";
  report.write(options.file, std::stoi(options.baud), {result});
  if (result.outcome == Outcome::Interrupted) return ExitInterrupted;
  return ExitStatus({result});
}

int UploadToManyPorts(const PortUpload::Options& options, const std::vector<int>& ports, ReportFile& report) {
  const std::optional<std::string> uploadFile = ConvertOnce(options.file, std::stoi(options.baud));
  if (!uploadFile) {
    // No port was opened; the report says so rather than stay empty.
    std::vector<PortResult> results(ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) results[i].port = ports[i];
    report.write(options.file, std::stoi(options.baud), results);
    return ExitFailed;
  }
  PortUpload::Options each = options;
  each.file = *uploadFile;
  const ManyPortsRun run = RunManyPorts(each, ports);
  if (run.interrupted) {
    std::string waiting;
    for (const PortResult& r : run.results) {
      if (r.outcome == Outcome::Interrupted) waiting += (waiting.empty() ? "com" : ", com") + std::to_string(r.port);
    }
    std::cerr << "fwbtool: interrupted" << (waiting.empty() ? "" : "; left waiting: " + waiting) << "\n";
  }
  Printf(stdout, "\n%s", SummaryTable(run.results).c_str());
  std::fflush(stdout);
  report.write(options.file, std::stoi(options.baud), run.results);
  if (run.interrupted) return ExitInterrupted;
  return ExitStatus(run.results);
}

}  // namespace

const char* const UploadUsage =
    PortsAreLinks
        ? "  upload --port N [--port N ...] [--baud 19200|38400] [--type M+C|BULK] [--capture]\n"
          "         [--dosdevices DIR] [--report FILE] FILE\n"
          "                     upload FILE (.hex, .h86, .mcs, .bin or .fwb) to the modem on port N\n"
          "                     (1 to 255: DIR/comN when it exists, else /dev/ttyS<N-1>; DIR defaults\n"
          "                     to the dosdevices/ that fwbtool ports shows); --capture appends to\n"
          "                     Capture.txt beside that dosdevices/; exit 0 only when the upload is\n"
          "                     complete. Several ports (--port 1-4,7 or --port given again) are\n"
          "                     uploaded at once from one conversion of FILE, a capture file\n"
          "                     Capture-comN.txt each; --report writes every port's outcome to FILE\n"
          "                     as JSON; exit 0 only when every port completed\n"
        : "  upload --port N [--port N ...] [--baud 19200|38400] [--type M+C|BULK] [--capture]\n"
          "         [--report FILE] FILE\n"
          "                     upload FILE (.hex, .h86, .mcs, .bin or .fwb) to the modem on port N\n"
          "                     (1 to 255: the system's COMN; fwbtool ports lists those present);\n"
          "                     --capture appends to Capture.txt in the folder that fwbtool ports\n"
          "                     names; exit 0 only when the upload is complete. Several ports\n"
          "                     (--port 1-4,7 or --port given again) are uploaded at once from one\n"
          "                     conversion of FILE, a capture file Capture-comN.txt each; --report\n"
          "                     writes every port's outcome to FILE as JSON; exit 0 only when every\n"
          "                     port completed\n";

int RunUpload(const Args& args) {
  std::string baud = "38400", file, deviceDir, reportPath;
  std::vector<std::string> portValues;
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
    if (a == "--port" && value(t)) {
      portValues.push_back(t);
      continue;
    }
    if (a == "--baud" && value(baud)) continue;
    if (a == "--dosdevices" && !PortsAreLinks) {
      ReportError(NotOnThisSystem(a));
      return ExitUsage;
    }
    if (a == "--dosdevices" && value(deviceDir)) continue;
    if (a == "--report" && value(reportPath)) continue;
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
  if (file.empty() || portValues.empty()) {
    std::cerr << "usage: fwbtool\n" << UploadUsage;
    return ExitUsage;
  }
  if (baud != "19200" && baud != "38400") {
    ReportError("baud rate must be 19200 or 38400, not " + baud);
    return ExitUsage;
  }
  const PortList ports = ParsePorts(portValues);
  if (!ports.error.empty()) {
    ReportError(ports.error);
    return ExitUsage;
  }
  if (!FileExists(file)) {
    ReportError("File not found: " + file);
    return ExitFailed;
  }
  ReportFile report(reportPath);

  PortUpload::Options options;
  options.port = ports.ports.front();
  options.baud = baud;
  options.type = type;
  options.file = file;
  options.deviceDir = deviceDir;
  options.capture = captureWanted;
  CatchInterrupts();
  if (ports.ports.size() == 1) return UploadToOnePort(options, report);
  return UploadToManyPorts(options, ports.ports, report);
}

}  // namespace fwbtool
