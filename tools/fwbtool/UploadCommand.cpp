// fwbtool upload: the window's run commands and ticks on a real clock, without a window; to
// one port as the window does it, or to several ports at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "ManyPorts.h"
#include "RunEnd.h"
#include "Summary.h"
#include "line/FileDigest.h"
#include "line/Headless.h"
#include "line/PortList.h"
#include "line/PortUpload.h"
#include "line/RunFiles.h"
#include "line/Shown.h"
#include "line/Station.h"
#include "line/UploadReport.h"
#include "convert/FirmwareNames.h"
#include "convert/UploadFileCheck.h"
#include "platform/AsciiText.h"
#include "platform/BinaryFile.h"
#include "platform/FileError.h"
#include "platform/EventPump.h"
#include "sequencer/SequencerHooks.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "capture/CaptureFile.h"
#include "serial/NetAddress.h"
#include "serial/NetDevice.h"
#include "serial/PortDevice.h"

namespace fwbtool {

using namespace qrv;

namespace {

constexpr int kMaxGiveUpSeconds = 7 * 24 * 3600;
constexpr int kMaxConnectSeconds = 600;

std::optional<int> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoi(text);
}

// The one port's changes as lines, the progress as a bar on a terminal.
class Printer {
public:
  explicit Printer(bool terminal) : terminal_(terminal) {}

  void show(const UploadSequencer& seq) {
    for (const ShownLine& l : changes_.take(seq)) {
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

int ExitStatus(const std::vector<PortResult>& results) {
  for (const PortResult& r : results) {
    if (r.outcome != Outcome::Complete) return ExitFailed;
  }
  return ExitOk;
}

int UploadToOnePort(const PortUpload::Options& options, RunEnd& end, RunRecord& record) {
  Printer printer(StdoutIsTerminal());
  PortUpload upload(options, [](const std::string& text) { ReportError(text); },
                    [&](const UploadSequencer& seq) {
                      end.draw([&] { printer.show(seq); });
                      record.update(0, seq.BlocksSent(), seq.BlockCount(), seq.Resends(),
                                    OneLine(seq.controls().Label2.text), upload.device());
                    });
  PortResult result;
  {
    const StopHandlers handlers([&upload] { upload.cancelWrites(); }, nullptr);
    result = upload.run([] { return InterruptRequested(); });
  }
  record.finished(0, result);
  end.draw([&] { printer.finish(); });
  // A stop may also have ended the port's open (a connect to a network port under way).
  const bool interrupted = result.outcome == Outcome::Interrupted || InterruptRequested();
  return end.finish({result}, interrupted ? ExitInterrupted : ExitStatus({result}));
}

int UploadToManyPorts(const PortUpload::Options& options, const std::vector<int>& ports, RunEnd& end,
                      RunRecord& record) {
  const ManyPortsRun run = RunManyPorts(options, ports, record, end);
  return end.finish(run.results, run.interrupted ? ExitInterrupted : ExitStatus(run.results));
}

// Descriptors one port holds: its device, its event thread's wake-up, the event pump's, and
// its capture file with the capture file's lock.
constexpr long kFilesPerPort = 4;
constexpr long kFilesPerCapture = 2;
// Left for what else the process opens meanwhile (the report, the block upload file, ...).
constexpr long kFilesSpare = 16;

// The part that is the same on both systems: several ports, capture folder, report, give-up.
constexpr char kManyPortsUsage[] =
    "                    Several ports (--port 1-4,7 or --port given again) are\n"
    "                    uploaded at once from one conversion of FILE, a capture\n"
    "                    file Capture-comN.txt each; their lines to a pipe or file\n"
    "                    carry a UTC time stamp. The last line sums up every port:\n"
    "                    result: 3/4 complete; failed com2\n"
    "                    --capture-dir DIR  the capture files in DIR (made when\n"
    "                    missing), Capture-comN.txt each, opened with a line naming\n"
    "                    the run\n"
    "                    --report FILE  every port's outcome as JSON (fwbtool's\n"
    "                    version, start and end in UTC, host, station, upload type,\n"
    "                    baud, ports asked, FILE's SHA-256, the block upload file\n"
    "                    sent, its SHA-256, image sum and block count; per port its\n"
    "                    device as opened, start and end; a name that is not UTF-8\n"
    "                    also as hex bytes, NAME_hex), made at once and put in place\n"
    "                    when the run ends; a report that is a directory, the\n"
    "                    firmware, a file the run writes or a port is refused before\n"
    "                    anything opens\n"
    "                    --station NAME  the station the report names (printable\n"
    "                    text; the host name when not given)\n"
    "                    --give-up-after SECONDS  stop every port still running\n"
    "                    then, reported \"timed out\"\n"
    "                    A port whose modem takes no bytes for 30 s ends \"failed\"\n"
    "                    Every port sends the one copy of the firmware read, checked\n"
    "                    and hashed when the run began.\n"
    "                    An option given an empty value is refused.\n"
    "                    A port may also be a serial device server's network port:\n"
    "                    --port rfc2217://HOST:PORT (Telnet with RFC 2217: the\n"
    "                    program sets the server's line to the baud, 8N1, no flow\n"
    "                    control) or tcp://HOST:PORT (raw bytes: the server's line\n"
    "                    is set up on the server); HOST a name, an IPv4 address or\n"
    "                    a bracketed IPv6 address ([::1])\n"
    "                    --connect-timeout SECONDS  how long a network port may take\n"
    "                    to answer (10 s unless given)\n";

// Both systems alike: how the dialogue is paced.
constexpr char kPacingUsage[] =
    "                    --pace request  (the default) each step as soon as the\n"
    "                    modem's reply is there, each block and command in one\n"
    "                    write: a block follows the modem's request at once, for a\n"
    "                    loader that asks for a block only when it can take it\n"
    "                    --pace ticks  the desktop window's pacing: one step per\n"
    "                    50 ms tick (500 ms in the handshake), one byte per write\n"
    "                    --gap MS  with --pace request, each block waits MS\n"
    "                    milliseconds (0 to 50, default 0) after its request\n"
    "                    If a modem refuses blocks (RESEND, FAILED, resends in the\n"
    "                    summary), try --gap 10 first, then --pace ticks.\n";

const std::string& UploadUsageText() {
  static const std::string text =
      std::string(PortsAreLinks
                      ? "  upload --port N [--port N ...] [--baud 19200|38400] [--type M+C|BULK]\n"
                        "         [--capture] [--capture-dir DIR] [--dosdevices DIR] [--report FILE]\n"
                        "         [--give-up-after SECONDS] [--station NAME]\n"
                        "         [--pace request|ticks] [--gap MS] FILE\n"
                        "                    upload FILE (.hex, .h86, .mcs, .bin or .fwb) to the modem\n"
                        "                    on port N (1 to 255: DIR/comN when it exists, else\n"
                        "                    /dev/ttyS<N-1>; DIR defaults to the dosdevices/ that\n"
                        "                    fwbtool ports shows); --capture appends to Capture.txt\n"
                        "                    beside that dosdevices/.\n"
                      : "  upload --port N [--port N ...] [--baud 19200|38400] [--type M+C|BULK]\n"
                        "         [--capture] [--capture-dir DIR] [--report FILE]\n"
                        "         [--give-up-after SECONDS] [--station NAME]\n"
                        "         [--pace request|ticks] [--gap MS] FILE\n"
                        "                    upload FILE (.hex, .h86, .mcs, .bin or .fwb) to the modem\n"
                        "                    on port N (1 to 255: the system's COMn; fwbtool ports lists\n"
                        "                    those present); --capture appends to Capture.txt in the\n"
                        "                    folder that fwbtool ports names.\n") +
      kManyPortsUsage + kPacingUsage + StopRequestsUsage;
  return text;
}
}  // namespace

const char* const UploadUsage = UploadUsageText().c_str();

int RunUpload(const Args& args) {
  std::string baud = "38400", file, deviceDir, reportPath, captureDir, giveUpAfter, station, pace, gap, connectTimeout;
  std::vector<std::string> portValues;
  int type = 0;
  bool captureWanted = false;
  std::string emptyValue;  // the first option given an empty value
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      // An empty value ("--report $UNSET") is no choice: taken as "not given", it would run
      // without the report or the time limit the script asked for.
      if (out.empty() && emptyValue.empty()) emptyValue = a;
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
    if (a == "--capture-dir" && value(captureDir)) continue;
    if (a == "--give-up-after" && value(giveUpAfter)) continue;
    if (a == "--station" && value(station)) continue;
    if (a == "--pace" && value(pace)) continue;
    if (a == "--gap" && value(gap)) continue;
    if (a == "--connect-timeout" && value(connectTimeout)) continue;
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
  if (!emptyValue.empty()) {
    ReportError(emptyValue + " needs a value, not an empty one");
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
  // The report shows it as it is, and a terminal prints it: no control characters, no bytes that
  // are not UTF-8.
  if (!IsPrintableName(station)) {
    ReportError("--station needs printable text");
    return ExitUsage;
  }
  const PortList ports = ParsePorts(portValues);
  if (!ports.error.empty()) {
    ReportError(ports.error);
    return ExitUsage;
  }
  Pacing pacing;
  if (!pace.empty()) {
    const std::optional<Pace> named = PaceNamed(pace);
    if (!named) {
      ReportError("--pace must be request or ticks, not " + pace);
      return ExitUsage;
    }
    pacing.pace = *named;
  }
  if (!gap.empty()) {
    const std::optional<int> ms = WholeNumber(gap);
    if (!ms || *ms > kMaxGapMs) {
      ReportError("--gap needs milliseconds from 0 to " + std::to_string(kMaxGapMs) + ", not " + gap);
      return ExitUsage;
    }
    // The ticks decide when a block leaves there; a gap that would be ignored is refused.
    if (*ms > 0 && pacing.pace == Pace::Ticks) {
      ReportError("--gap is for --pace request; --pace ticks sends each block on a tick");
      return ExitUsage;
    }
    pacing.gapMs = *ms;
  }
  // A count of seconds from 1 to most, or nothing when not given; refused (said) when it is none.
  bool refused = false;
  auto seconds = [&refused](const char* option, const std::string& text, int most) -> std::optional<int> {
    if (text.empty()) return std::nullopt;
    const std::optional<int> value = WholeNumber(text);
    if (value && *value >= 1 && *value <= most) return value;
    ReportError(std::string(option) + " needs seconds from 1 to " + std::to_string(most) + ", not " + text);
    refused = true;
    return std::nullopt;
  };
  const std::optional<int> giveUpSeconds = seconds("--give-up-after", giveUpAfter, kMaxGiveUpSeconds);
  const std::optional<int> connectSeconds = seconds("--connect-timeout", connectTimeout, kMaxConnectSeconds);
  if (refused) return ExitUsage;
  if (connectSeconds) SetConnectTimeout(std::chrono::seconds(*connectSeconds));
  if (const std::optional<std::string> refusal = NotAFirmwareFile(file)) {
    ReportError(*refusal);
    return ExitFailed;
  }
  if (!FileExists(file)) {
    ReportError("File not found: " + file);
    return ExitFailed;
  }
  const bool capture = captureWanted || !captureDir.empty();
  if (!reportPath.empty()) {
    // Nothing the run reads or writes may become the report: the firmware's files, the capture
    // files, and every port's entry and the device it leads to.
    std::vector<std::string> taken = FirmwareFilesOf(file);
    const std::string portDir = deviceDir.empty() ? PortLinksDir(WritableFilesDir())
                                : deviceDir.ends_with('/') ? deviceDir : deviceDir + '/';
    for (int port : ports.ports) {
      taken.push_back(PortDevice::Name(portDir, port));
      if (!captureDir.empty()) taken.push_back((Utf8Path(captureDir) / CaptureFileNameOf(port)).string());
      else if (capture) taken.push_back(WritableFilesDir().dir + CaptureFileNameOf(port));
    }
    if (capture && captureDir.empty()) taken.push_back(WritableFilesDir().dir + CaptureFile::kFileName);
    if (const auto refusal = ReportRefusal(reportPath, taken)) {
      ReportError(*refusal);
      return ExitUsage;
    }
  }
  // Every port holds a few descriptors; as many ports as a station has need more than the
  // usual soft limit, and where they still do not fit nothing is opened at all.
  const long limit = RaiseOpenFileLimit();
  const long perPort = kFilesPerPort + (capture ? kFilesPerCapture : 0);
  const long fit = std::max(0L, (limit - OpenFileCount() - kFilesSpare) / perPort);
  if (static_cast<long>(ports.ports.size()) > fit) {
    ReportError(std::to_string(ports.ports.size()) + " ports do not fit in this process's limit of " +
                std::to_string(limit) + " open files; " + std::to_string(fit) + " ports fit");
    return ExitFailed;
  }
  if (!captureDir.empty()) {
    // In a folder others may write to, a link there could take the captures anywhere. The folder
    // itself is looked at: "DIR/" would name what the link leads to.
    std::filesystem::path named = Utf8Path(captureDir);
    if (!named.has_filename()) named = named.parent_path();
    const std::u8string folder = named.u8string();
    if (IsLink(std::string(folder.begin(), folder.end()))) {
      ReportError("the capture folder " + captureDir +
                  " is a link, which is never followed here: give the folder it names, or another one");
      return ExitFailed;
    }
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(captureDir), error);
    if (!DirectoryExists(captureDir)) {
      ReportError(captureDir + ": " + (error ? error.message() : std::string("not a directory")));
      return ExitFailed;
    }
  }
  if (capture) {
    // A link planted as a port's capture file, or another user's file there, is refused now
    // rather than in the middle of the run.
    const std::string dir = captureDir.empty()          ? WritableFilesDir().dir
                            : captureDir.ends_with('/') ? captureDir
                                                        : captureDir + '/';
    for (int port : ports.ports) {
      const bool one = ports.ports.size() == 1 && captureDir.empty();
      if (const auto refusal = CaptureFile::PlaceRefusal(dir + (one ? CaptureFile::kFileName : CaptureFileNameOf(port)))) {
        ReportError(*refusal);
        return ExitFailed;
      }
    }
  }

  RunFacts facts;
  facts.program = "fwbtool";
  facts.station = StationName(station);
  facts.portsAsked = ports.ports;
  facts.file = file;
  facts.type = type;
  facts.baud = std::stoi(baud);
  facts.started = std::chrono::system_clock::now();
  // Made now, exclusively: a place the report cannot go is known before any modem is touched.
  std::optional<ReportFile> report;
  try {
    report.emplace(reportPath, facts);
  } catch (const FileError& e) {
    ReportError(std::string(e.what()));
    return ExitFailed;
  }
  RunRecord record(ports.ports);
  RunEnd end(*report, record, ports.ports.size() > 1);
  // From the first stop request taken on, a second one says what is known as the end, and the
  // process ends.
  const StopHandlers lastWords(nullptr, [&end] { end.lastWords(); });
  CatchInterrupts();

  // One snapshot of the firmware for every port: what the report names is what each port sends.
  const std::shared_ptr<const FirmwareSnapshot> firmware = FirmwareSnapshot::Take(
      file, facts.baud,
      [](const std::string& line) {
        Printf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
      },
      ReportError);
  if (!firmware) {
    // No port was opened; the report says so rather than stay empty.
    std::vector<PortResult> results(ports.ports.size());
    for (std::size_t i = 0; i < results.size(); ++i) results[i].port = ports.ports[i];
    return end.finish(results, ExitFailed);
  }
  report->setFirmware(*firmware);
  end.setFirmware(firmware);

  PortUpload::Options options;
  options.port = ports.ports.front();
  options.baud = baud;
  options.type = type;
  options.file = firmware->path();
  options.deviceDir = deviceDir;
  options.capture = capture;
  if (!captureDir.empty()) {
    options.captureDir = captureDir;
    options.captureFileName = CaptureFileNameOf(options.port);
    options.captureTitle = CaptureTitleOf(facts);
  }
  options.pacing = pacing;
  if (giveUpSeconds) options.giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(*giveUpSeconds);
  if (ports.ports.size() == 1) return UploadToOnePort(options, end, record);
  return UploadToManyPorts(options, ports.ports, end, record);
}

}  // namespace fwbtool
