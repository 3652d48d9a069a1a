// fwbtool upload: the window's run commands and ticks on a real clock, without a window, on one
// port or on several at once. The command line is read into a run plan, the plan is checked, and
// line/ runs it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "Options.h"
#include "RunEnd.h"
#include "UploadRun.h"
#include "line/FileDigest.h"
#include "line/PortList.h"
#include "line/RunFiles.h"
#include "line/RunPlan.h"
#include "line/Station.h"
#include "line/Units.h"
#include "line/UploadReport.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "capture/CaptureFile.h"
#include "convert/Conversion.h"
#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"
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

// The command line as given. The values are checked once the whole line is read, in a fixed
// order, so that the first refusal said is always the same one.
struct Given {
  std::vector<std::string> ports;
  std::vector<std::string> units;  // PORT=SERIAL each
  std::string file, ledger, baud = "38400", deviceDir, report, captureDir, giveUpAfter, station, pace, gap, connectTimeout;
  int type = 0;
  bool capture = false;
  bool unitRequired = false;
  bool flashAgain = false;
};

// What an option of upload takes into Given: a value kept as given (`text`), a value taken at
// once (`take`, its refusal said then), or no value (`flag`).
struct Take {
  std::string Given::*text = nullptr;
  std::optional<std::string> (*take)(Given&, const std::string& value) = nullptr;
  bool Given::*flag = nullptr;
};

struct UploadOption {
  Option option;
  Take take;
};

const UploadOption kOptions[] = {
    {{.name = "--port", .shortName = "-p"},
     {.take = [](Given& g, const std::string& v) -> std::optional<std::string> {
       g.ports.push_back(v);
       return std::nullopt;
     }}},
    {{.name = "--baud", .shortName = "-b"}, {.text = &Given::baud}},
    {{.name = "--dosdevices", .linksOnly = true}, {.text = &Given::deviceDir}},
    {{.name = "--report", .shortName = "-r"}, {.text = &Given::report}},
    {{.name = "--capture-dir"}, {.text = &Given::captureDir}},
    {{.name = "--give-up-after"}, {.text = &Given::giveUpAfter}},
    {{.name = "--station"}, {.text = &Given::station}},
    {{.name = "--pace"}, {.text = &Given::pace}},
    {{.name = "--gap"}, {.text = &Given::gap}},
    {{.name = "--connect-timeout"}, {.text = &Given::connectTimeout}},
    {{.name = "--capture", .values = 0}, {.flag = &Given::capture}},
    {{.name = "--unit"},
     {.take = [](Given& g, const std::string& v) -> std::optional<std::string> {
       g.units.push_back(v);
       return std::nullopt;
     }}},
    {{.name = "--unit-required", .values = 0}, {.flag = &Given::unitRequired}},
    {{.name = "--ledger"}, {.text = &Given::ledger}},
    {{.name = "--flash-again", .values = 0}, {.flag = &Given::flashAgain}},
    {{.name = "--type", .shortName = "-t"},
     {.take = [](Given& g, const std::string& v) -> std::optional<std::string> {
       if (v == "M+C") g.type = 0;
       else if (v == "BULK") g.type = 1;
       else return "upload type must be M+C or BULK, not " + v;
       return std::nullopt;
     }}},
};

int UsageError(const std::string& text) { return fwbtool::UsageError("upload", text); }

// Reads the command line into `given`; the exit status when the upload is not to run (said).
std::optional<int> Read(const Args& args, Given& given) {
  std::vector<Option> options;
  for (const UploadOption& o : kOptions) options.push_back(o.option);
  const CommandLine line = ReadCommandLine("upload", args, options, "fwbtool upload -p PORT [OPTIONS] FILE");
  if (line.exit) return line.exit;
  for (const GivenOption& o : line.options) {
    const Take& take = kOptions[o.option - options.data()].take;
    if (take.flag) given.*take.flag = true;
    else if (take.text) given.*take.text = o.values.front();
    else if (const std::optional<std::string> refusal = take.take(given, o.values.front())) return UsageError(*refusal);
  }
  if (given.ports.empty()) {
    return UsageError(std::string("--port is needed: the modem's port, such as -p 1 or --port ") +
                      (PortsAreLinks ? "/dev/ttyUSB0" : "COM5"));
  }
  if (const std::optional<int> status =
          OneFile("upload", line, "the firmware file to upload is needed, such as firmware.hex")) {
    return status;
  }
  given.file = line.operands.front();
  return std::nullopt;
}

// A count of seconds from 1 to most, or nothing when not given; refused (said) when it is none.
std::optional<int> Seconds(const char* option, const std::string& text, int most, bool& refused) {
  if (text.empty()) return std::nullopt;
  const std::optional<int> value = WholeNumber(text);
  if (value && *value >= 1 && *value <= most) return value;
  UsageError(std::string(option) + " needs seconds from 1 to " + std::to_string(most) + ", not " + text);
  refused = true;
  return std::nullopt;
}

// Text of the command line in a refusal, as a terminal may print it.
std::string Shown(const std::string& text) { return IsPrintableName(text) ? text : "(not printable text)"; }

// Each --unit PORT=SERIAL into the plan, whose ports are read; what refuses them, one line each
// with what to do.
std::vector<std::string> ReadUnits(const Given& given, RunPlan& plan) {
  std::vector<std::string> refusals;
  for (const std::string& value : given.units) {
    const std::string head = "--unit " + Shown(value) + ": ";
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
      refusals.push_back("--unit needs PORT=SERIAL, such as --unit 1=U-0001 (PORT as --port names it), not " +
                         Shown(value));
      continue;
    }
    const OrRefusal<std::vector<int>> port = ParsePorts({value.substr(0, equals)});
    if (!port) {
      refusals.push_back(head + *port.refusal());
      continue;
    }
    if (port->size() != 1) {
      refusals.push_back(head + "one port takes one unit, not a range or a list: give --unit for each port");
      continue;
    }
    const auto [at, added] = plan.units.emplace(port->front(), value.substr(equals + 1));
    if (!added) {
      refusals.push_back(head + PortLabel(at->first) + " has a unit already (" + Shown(at->second) +
                         "): one --unit for each port");
    }
  }
  for (const UnitsRefusal& refusal : UnitsRefusals(plan)) {
    switch (refusal.why) {
      case UnitsRefusal::Why::NotAPort:
        refusals.push_back(refusal.text + ": add the port to --port, or leave that --unit out");
        break;
      case UnitsRefusal::Why::Missing:
        refusals.push_back(refusal.text + ": give each one --unit N=SERIAL, or leave out --unit-required");
        break;
      case UnitsRefusal::Why::NoUnitNumber: case UnitsRefusal::Why::OnTwoPorts:
        refusals.push_back(refusal.text);
        break;
    }
  }
  return refusals;
}

// The plan of what was given; a refusal of a value is said and ends the command (ExitUsage).
std::optional<RunPlan> PlanOf(const Given& given) {
  auto refuse = [](const std::string& text) {
    UsageError(text);
    return std::nullopt;
  };
  RunPlan plan;
  plan.program = "fwbtool";
  plan.file = given.file;
  plan.type = given.type;
  if (given.baud != "19200" && given.baud != "38400") return refuse("baud rate must be 19200 or 38400, not " + given.baud);
  plan.baud = std::stoi(given.baud);
  // The report shows it as it is, and a terminal prints it: no control characters, no bytes
  // that are not UTF-8.
  if (!IsPrintableName(given.station)) return refuse("--station needs printable text");
  plan.station = given.station;
  OrRefusal<std::vector<int>> ports = ParsePorts(given.ports, PortsAreLinks ? DeviceNames::Paths : DeviceNames::ComNames);
  if (!ports) return refuse(*ports.refusal());
  plan.ports = std::move(*ports);
  plan.unitRequired = given.unitRequired;
  const std::vector<std::string> unitRefusals = ReadUnits(given, plan);
  if (!unitRefusals.empty()) {
    for (const std::string& refusal : unitRefusals) UsageError(refusal);
    return std::nullopt;
  }
  // Without a ledger no unit is looked up: the choice would do nothing.
  if (given.flashAgain && given.ledger.empty()) {
    return refuse("--flash-again is for --ledger: without a ledger no unit is looked up");
  }
  plan.ledger = given.ledger;
  if (!given.pace.empty()) {
    const std::optional<Pace> named = PaceNamed(given.pace);
    if (!named) return refuse("--pace must be request or ticks, not " + given.pace);
    plan.pacing.pace = *named;
  }
  if (!given.gap.empty()) {
    const std::optional<int> ms = WholeNumber(given.gap);
    if (!ms || *ms > kMaxGapMs) {
      return refuse("--gap needs milliseconds from 0 to " + std::to_string(kMaxGapMs) + ", not " + given.gap);
    }
    // The ticks decide when a block leaves there; a gap that would be ignored is refused.
    if (*ms > 0 && plan.pacing.pace == Pace::Ticks) {
      return refuse("--gap is for --pace request; --pace ticks sends each block on a tick");
    }
    plan.pacing.gapMs = *ms;
  }
  bool refused = false;
  const std::optional<int> giveUp = Seconds("--give-up-after", given.giveUpAfter, kMaxGiveUpSeconds, refused);
  const std::optional<int> connect = Seconds("--connect-timeout", given.connectTimeout, kMaxConnectSeconds, refused);
  if (refused) return std::nullopt;
  if (giveUp) plan.giveUpAfter = std::chrono::seconds(*giveUp);
  if (connect) SetConnectTimeout(std::chrono::seconds(*connect));
  plan.deviceDir = given.deviceDir;
  plan.captureDir = given.captureDir;
  plan.capture = given.capture || !given.captureDir.empty();
  return plan;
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
    "                    --unit N=SERIAL  the unit on port N (N as --port names\n"
    "                    it: --unit 3=U-0001, --unit rfc2217://bench:2001=U-0002):\n"
    "                    the serial number on the modem's label, printable, up to\n"
    "                    64 bytes; given again for each port; in the report and\n"
    "                    the ledger. A unit for a port not in --port, two units\n"
    "                    for one port or one unit on two ports is refused before\n"
    "                    anything opens\n"
    "                    --unit-required  refuse to start (exit 2) when a port\n"
    "                    has no --unit, naming those ports\n"
    "                    --ledger FILE  each port's end appends one CSV line to\n"
    "                    FILE as the port ends (header when new; under a lock,\n"
    "                    each line whole); a link, another user's file or a file\n"
    "                    that is no ledger is refused before any port opens; a\n"
    "                    line that cannot be written is said, the uploads go on,\n"
    "                    and the exit status is 3. FILE is also the ledger read\n"
    "                    to refuse (exit 2, before any port opens) a unit that\n"
    "                    already completed an upload of the same block upload\n"
    "                    file (file_sha256):\n"
    "                    U-0001 was flashed with this firmware at 2027-01-04\n"
    "                    10:02 UTC on Bench 3\n"
    "                    --flash-again  flash such units all the same\n"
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
                      ? "  upload -p|--port N [-p N ...] [-b|--baud 19200|38400] [-t|--type M+C|BULK]\n"
                        "         [--capture] [--capture-dir DIR] [--dosdevices DIR] [-r|--report FILE]\n"
                        "         [--give-up-after SECONDS] [--station NAME]\n"
                        "         [--unit N=SERIAL ...] [--unit-required] [--ledger FILE]\n"
                        "         [--flash-again] [--pace request|ticks] [--gap MS] FILE\n"
                        "                    upload FILE (.hex, .h86, .mcs, .bin or .fwb) to the modem\n"
                        "                    on port N (1 to 255: DIR/comN when it exists, else\n"
                        "                    /dev/ttyS<N-1>; DIR defaults to the dosdevices/ that\n"
                        "                    fwbtool ports shows); --capture appends to Capture.txt\n"
                        "                    beside that dosdevices/.\n"
                        "                    A port may also be a device: --port /dev/ttyUSB0 or\n"
                        "                    --port /dev/serial/by-id/..., named so in the report.\n"
                      : "  upload -p|--port N [-p N ...] [-b|--baud 19200|38400] [-t|--type M+C|BULK]\n"
                        "         [--capture] [--capture-dir DIR] [-r|--report FILE]\n"
                        "         [--give-up-after SECONDS] [--station NAME]\n"
                        "         [--unit N=SERIAL ...] [--unit-required] [--ledger FILE]\n"
                        "         [--flash-again] [--pace request|ticks] [--gap MS] FILE\n"
                        "                    upload FILE (.hex, .h86, .mcs, .bin or .fwb) to the modem\n"
                        "                    on port N (1 to 255: the system's COMn; fwbtool ports lists\n"
                        "                    those present); --capture appends to Capture.txt in the\n"
                        "                    folder that fwbtool ports names. --port COM5 is port 5.\n") +
      "                    An option's value may also follow it with =, as in\n"
      "                    --port=3; -p, -b, -t and -r are --port, --baud, --type\n"
      "                    and --report.\n" +
      kManyPortsUsage + kPacingUsage + StopRequestsUsage;
  return text;
}

// What the run would read or write is checked before anything opens; the exit status when
// something is refused (said).
std::optional<int> CheckFiles(const RunPlan& plan, const std::string& reportPath) {
  // A device given by its path that is not there would only be said as the port's failure.
  for (int port : plan.ports) {
    const std::string device = AddressOfPort(port);
    std::error_code error;
    if (device.empty() || IsNetAddress(device) || std::filesystem::exists(Utf8Path(device), error)) continue;
    ReportError(device + " does not exist: plug the adapter in, or see the serial devices present with fwbtool ports");
    return ExitFailed;
  }
  if (const std::optional<std::string> refusal = FirmwareRefusal(plan)) {
    ReportError(*refusal);
    return ExitFailed;
  }
  // Nothing the run reads or writes may become the report or the ledger: the firmware's files,
  // the capture files, and every port's entry and the device it leads to.
  std::vector<std::string> taken;
  if (!reportPath.empty() || !plan.ledger.empty()) {
    taken = FirmwareFilesOf(plan.file);
    const std::string portDir = plan.deviceDir.empty() ? PortLinksDir(WritableFilesDir()) : WithSeparator(plan.deviceDir);
    for (int port : plan.ports) {
      taken.push_back(PortDevice::Name(portDir, port));
      if (!plan.captureDir.empty()) taken.push_back((Utf8Path(plan.captureDir) / CaptureFileNameOf(port)).string());
      else if (plan.capture) taken.push_back(WritableFilesDir().dir + CaptureFileNameOf(port));
    }
    if (plan.capture && plan.captureDir.empty()) taken.push_back(WritableFilesDir().dir + CaptureFile::kFileName);
  }
  if (!reportPath.empty()) {
    if (const auto refusal = ReportRefusal(reportPath, taken)) {
      ReportError(*refusal);
      return ExitUsage;
    }
  }
  if (!plan.ledger.empty()) {
    if (!reportPath.empty()) taken.push_back(reportPath);
    for (const std::string& t : taken) {
      if (SameFile(plan.ledger, t)) {
        ReportError("the ledger " + plan.ledger + " would take the place of " + t + ", which the upload reads or writes");
        return ExitUsage;
      }
    }
  }
  // Every port holds a few descriptors; as many ports as a station has need more than the
  // usual soft limit, and where they still do not fit nothing is opened at all.
  const long limit = RaiseOpenFileLimit();
  const long perPort = kFilesPerPort + (plan.capture ? kFilesPerCapture : 0);
  const long fit = std::max(0L, (limit - OpenFileCount() - kFilesSpare) / perPort);
  if (static_cast<long>(plan.ports.size()) > fit) {
    ReportError(std::to_string(plan.ports.size()) + " ports do not fit in this process's limit of " +
                std::to_string(limit) + " open files; " + std::to_string(fit) + " ports fit");
    return ExitFailed;
  }
  if (!plan.captureDir.empty()) {
    // In a folder others may write to, a link there could take the captures anywhere. The folder
    // itself is looked at: "DIR/" would name what the link leads to.
    std::filesystem::path named = Utf8Path(plan.captureDir);
    if (!named.has_filename()) named = named.parent_path();
    if (IsLink(Utf8Name(named))) {
      ReportError("the capture folder " + plan.captureDir +
                  " is a link, which is never followed here: give the folder it names, or another one");
      return ExitFailed;
    }
    std::error_code error;
    std::filesystem::create_directories(Utf8Path(plan.captureDir), error);
    if (!DirectoryExists(plan.captureDir)) {
      ReportError(plan.captureDir + ": " + (error ? error.message() : std::string("not a directory")));
      return ExitFailed;
    }
  }
  // A link planted as a port's capture file, or another user's file there, is refused now
  // rather than in the middle of the run.
  if (const std::optional<std::string> refusal = CaptureRefusal(plan)) {
    ReportError(*refusal);
    return ExitFailed;
  }
  // A ledger that cannot take the ports' lines (a link, another user's file, a file that is no
  // ledger) is known before any modem is touched, not after it has been flashed.
  if (!plan.ledger.empty()) {
    try {
      PrepareLedger(plan.ledger);
    } catch (const FileError& e) {
      ReportError("the ledger cannot be written: " + std::string(e.what()));
      return ExitFailed;
    }
  }
  return std::nullopt;
}

int ExitStatus(const std::vector<PortResult>& results) {
  for (const PortResult& r : results) {
    if (r.outcome != Outcome::Complete) return ExitFailed;
  }
  return ExitOk;
}

// The run of a checked plan: the report made, the firmware taken once, every port uploaded.
int Run(const RunPlan& plan, const std::string& reportPath, bool flashAgain) {
  const RunFacts facts = FactsOf(plan, std::chrono::system_clock::now());
  // Made now, exclusively: a place the report cannot go is known before any modem is touched.
  std::optional<ReportFile> report;
  try {
    report.emplace(reportPath, facts);
  } catch (const FileError& e) {
    ReportError(std::string(e.what()));
    return ExitFailed;
  }
  RunRecord record(plan.ports, UnitsOf(plan));
  RunEnd end(*report, record, plan.ports.size() > 1);
  // From the first stop request taken on, a second one says what is known as the end, and the
  // process ends.
  const StopHandlers lastWords(nullptr, [&end] { end.lastWords(); });
  CatchInterrupts();

  // One snapshot of the firmware for every port: what the report names is what each port sends.
  // What the conversion shows in the window is not printed; its refusal is.
  if (NamesForChosenFile(plan.file, ExtensionRule::LastDot).kind != FirmwareKind::UploadFile) {
    Printf(stdout, "converting %s\n", plan.file.c_str());
    std::fflush(stdout);
  }
  const OrRefusal<std::shared_ptr<const FirmwareSnapshot>> taken =
      FirmwareSnapshot::Take(plan.file, plan.baud, [](const std::string&) {});
  if (!taken) ReportError(*taken.refusal());
  const std::shared_ptr<const FirmwareSnapshot> firmware = taken ? *taken : nullptr;
  if (firmware) {
    Printf(stdout, "firmware %s: %d block%s, image sum %s\n", firmware->uploadFile().c_str(), firmware->blockCount(),
           firmware->blockCount() == 1 ? "" : "s", firmware->imageSum().c_str());
    if (firmware->bytesBeyondImage() > 0) ReportError(BeyondImageWarning(plan.file, firmware->bytesBeyondImage()));
    std::fflush(stdout);
  }
  if (!firmware) {
    // No port was opened; the report says so rather than stay empty.
    std::vector<PortResult> results(plan.ports.size());
    for (std::size_t i = 0; i < results.size(); ++i) results[i].port = plan.ports[i];
    return end.finish(results, ExitFailed);
  }
  report->setFirmware(*firmware);
  // A unit that has had this very firmware is not flashed again by mistake: refused before any
  // port opens, unless the operator said so.
  if (!plan.ledger.empty()) {
    std::vector<LedgerLine> flashed;
    try {
      flashed = FlashedAlready(plan, firmware->sha256(), {plan.ledger});
    } catch (const FileError& e) {
      ReportError("the ledger cannot be read: " + std::string(e.what()));
      return ExitFailed;
    }
    for (const LedgerLine& line : flashed) {
      if (flashAgain) Printf(stdout, "%s; it is flashed again (--flash-again)\n", FlashedAlreadyText(line).c_str());
      else ReportError(FlashedAlreadyText(line));
    }
    std::fflush(stdout);
    if (!flashed.empty() && !flashAgain) {
      ReportError(std::string(flashed.size() == 1 ? "that unit is" : "those units are") +
                  " not flashed again without --flash-again; no port was opened");
      return ExitUsage;
    }
  }
  end.setFirmware(firmware);
  std::optional<LedgerOfRun> ledger;
  LineRun::PortEnded ended;
  if (!plan.ledger.empty()) {
    RunFacts ledgerFacts = facts;
    AddFirmwareFacts(ledgerFacts, *firmware);
    ledger.emplace(plan.ledger, ledgerFacts, reportPath, plan.ports.size());
    end.setLedger(&*ledger);
    ended = [&ledger](std::size_t index, const PortResult& result) { return ledger->portEnded(index, result); };
  }
  const PortsRun run = RunPorts(OptionsFor(plan, facts, firmware->path(), std::chrono::steady_clock::now()), record,
                                end, std::move(ended));
  return end.finish(run.results, run.interrupted ? ExitInterrupted : ExitStatus(run.results));
}

}  // namespace

const char* const UploadUsage = UploadUsageText().c_str();

int RunUpload(const Args& args) {
  Given given;
  if (const std::optional<int> status = Read(args, given)) return *status;
  const std::optional<RunPlan> plan = PlanOf(given);
  if (!plan) return ExitUsage;
  if (const std::optional<int> status = CheckFiles(*plan, given.report)) return *status;
  return Run(*plan, given.report, given.flashAgain);
}

}  // namespace fwbtool
