#include "ui/shared/LineRunTiles.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "convert/ImageFile.h"
#include "convert/UploadFile.h"
#include "line/Ledger.h"
#include "line/LineRun.h"
#include "line/RunPlan.h"
#include "line/RunFiles.h"
#include "line/Shown.h"
#include "line/Station.h"
#include "line/Units.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/WholeFile.h"
#include "platform/ProgramFiles.h"
#include "ui/shared/LineLayout.h"
#include "ui/shared/LinePorts.h"
#include "ui/shared/LineReportsFolder.h"
#include "ui/shared/LineSettings.h"
#include "ui/shared/PortHelp.h"

namespace qrv::ui::line {

const char* TileStateText(TileState state) {
  switch (state) {
    case TileState::Waiting: return "waiting";
    case TileState::Opening: return "opening";
    case TileState::Running: return "running";
    case TileState::Complete: return "complete";
    case TileState::Failed: return "failed";
    case TileState::TimedOut: return "timed out";
    case TileState::ConnectionLost: return "connection lost";
    case TileState::NotOpened: return "not opened";
    case TileState::Interrupted: return "interrupted";
  }
  return "failed";
}

layout::Rgb TileColour(TileState state) {
  // Light enough for black text on every one; told apart by hue and by the words.
  switch (state) {
    case TileState::Waiting: return 0xF4F4F4;
    case TileState::Opening: return 0xD2EEEE;
    case TileState::Running: return 0xBFDCFF;
    case TileState::Complete: return 0x8EDB8E;
    case TileState::Failed: return 0xF49A9A;
    case TileState::TimedOut: return 0xFFC966;
    case TileState::ConnectionLost: return 0xD9B3F2;
    case TileState::NotOpened: return 0xC4C4C4;
    case TileState::Interrupted: return 0xF0E48C;
  }
  return 0xFFFFFF;
}

const char* StationCueText(StationCue cue) {
  switch (cue) {
    case StationCue::None: return "";
    case StationCue::WaitingForUnit: return "waiting for a unit";
    case StationCue::WaitingForModem: return "waiting for a modem";
    case StationCue::RemoveModem: return "remove the modem";
  }
  return "";
}

std::string TimeLeftText(int seconds) {
  if (seconds <= 0) return {};
  // Whole minutes rounded up: a port is never said to be nearer its end than it is.
  if (seconds < 60) return "< 1 min left";
  return std::to_string((seconds + 59) / 60) + " min left";
}

std::string Tile::stateLine() const {
  // A held port's cue has a line of its own (blocksLine()): the outcome's words stay whole in
  // the narrowest tile.
  if (cue == StationCue::RemoveModem) return stateText();
  if (cue != StationCue::None && state == TileState::Waiting) return StationCueText(cue);
  if (silentSeconds > 0) return "! no reply for " + std::to_string(silentSeconds) + " s";
  return secondsLeft > 0 ? stateText() + ", " + TimeLeftText(secondsLeft) : stateText();
}

std::string Tile::blocksLine() const { return held() ? StationCueText(cue) : blocks; }

int PortPace::secondsLeft(int blocksSent, int blockCount, std::chrono::steady_clock::time_point now) {
  if (blocksSent > 0 && !first_) {
    first_ = now;
    firstBlocks_ = lastBlocks_ = blocksSent;
  } else if (first_ && blocksSent > lastBlocks_) {
    last_ = now;
    lastBlocks_ = blocksSent;
  }
  const std::int64_t left = std::max(0, blockCount - blocksSent);
  if (lastBlocks_ > firstBlocks_) {
    const std::int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(last_ - *first_).count();
    const std::int64_t per = std::int64_t{lastBlocks_ - firstBlocks_} * 1'000'000'000;
    return static_cast<int>((left * nanoseconds + per - 1) / per);
  }
  // Until then, the line time of each block and the modem's SEND after it ("SEND" and its line
  // end), 10 bits a byte: request pacing comes within 1 % of it. Not the desktop window's
  // estimate (RateFactor): that is of its ticked run, three times what a line takes at 38400 and
  // not in proportion to the baud rate, so that no one scale fits it. A line cannot be quicker,
  // and a slower one shows its pace from its second block on.
  constexpr std::int64_t kBitsPerBlock = (UploadBlockSize + 6) * 10;
  if (baud_ <= 0) return 0;
  return static_cast<int>((left * kBitsPerBlock + baud_ - 1) / baud_);
}

namespace {

constexpr TileState kStatesInOrder[] = {TileState::Opening,   TileState::Running,        TileState::Complete,
                                        TileState::Failed,    TileState::TimedOut,       TileState::ConnectionLost,
                                        TileState::NotOpened, TileState::Interrupted,    TileState::Waiting};

bool Uploading(TileState state) { return state == TileState::Opening || state == TileState::Running; }

TileState StateOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Complete: return TileState::Complete;
    case Outcome::Failed: return TileState::Failed;
    case Outcome::TimedOut: return TileState::TimedOut;
    case Outcome::ConnectionLost: return TileState::ConnectionLost;
    case Outcome::NotOpened: return TileState::NotOpened;
    case Outcome::Interrupted: return TileState::Interrupted;
  }
  return TileState::Failed;
}

std::string Details(int resends, double seconds) {
  return "resends " + std::to_string(resends) + "   " + std::to_string(static_cast<long>(seconds)) + " s";
}

std::string Blocks(int sent, int count) {
  return count > 0 ? "block " + std::to_string(sent) + " of " + std::to_string(count) : std::string();
}

// A report's name from its station and its run's start: "line-bench3-2026-12-16T14-02-03Z" (no
// colons, which Windows does not take in a name).
std::string ReportName(const std::string& station, std::chrono::system_clock::time_point started) {
  std::string stamp = UtcText(started);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return "line-" + StationInFileName(station) + "-" + stamp;
}

// "com1, com3".
std::string PortNames(const std::vector<int>& ports) {
  std::string names;
  for (int port : ports) names += (names.empty() ? "" : ", ") + PortHeading(port, {});
  return names;
}

// The station's ledger of the day of `at` in `folder`.
std::string LedgerPathIn(const std::string& folder, const std::string& station,
                         std::chrono::system_clock::time_point at) {
  return Utf8Name(Utf8Path(folder) / Utf8Path(LineLedgerName(station, at)));
}

}  // namespace

std::string StillUploadingQuestion(int ports) {
  return ports == 1 ? "1 port is still uploading. Stop it and close?"
                    : std::to_string(ports) + " ports are still uploading. Stop them and close?";
}

struct RunTiles::Run {
  std::shared_ptr<const FirmwareSnapshot> firmware;  // kept until every port has let it go
  std::vector<int> ports;
  std::vector<std::size_t> tile;  // the tile of each port
  RunRecord record;
  std::string reportPath;  // where the report goes, its name taken at the start
  // Each port's line, added on the port's own thread as it ends (the lock and the sync are not
  // the window's to wait for); made before the line's run, which calls it, and gone after it.
  std::unique_ptr<LedgerOfRun> ledger;
  bool ledgerSaid = false;  // a line that could not be added is said once a run
  std::unique_ptr<ReportFile> report;
  std::unique_ptr<LineRun> line;
  std::chrono::steady_clock::time_point started;
  int baud = 0;  // the run's, whatever the box is set to meanwhile
  std::vector<PortView> views;
  std::vector<PortPace> paces;  // of each port
  std::deque<LineRun::Message> messages;

  explicit Run(std::vector<int> p) : ports(std::move(p)), record(ports) {}
  // A run that did not start leaves no report, nor the name it took.
  void dropReport() {
    report.reset();
    if (!reportPath.empty()) RemoveFile(reportPath);
  }
};

// A station's port between its runs.
struct RunTiles::Place {
  int port = 0;
  bool present = false;  // its device, at the last look (Arm on device return)
  bool gone = false;     // the device went away since its last run, or was not there at the start
  bool armed = false;    // evidence of a new unit came; it starts once it has what it still needs
  std::uint64_t heldAt = 0;  // when it was last held, in the station's count of holds
};

// The station: its firmware, converted once at Start, and its ports.
struct RunTiles::Station {
  std::shared_ptr<const FirmwareSnapshot> firmware;
  std::vector<Place> places;  // in the order of the ports
  std::uint64_t holds = 0;    // the ports held so far, for the order they were held in
  std::chrono::steady_clock::time_point lastLook;  // at the devices (Arm on device return)
};

RunTiles::RunTiles(Hooks hooks, const LineSettings& settings, const ReportsFolder& reports, std::string& message)
    : hooks_(std::move(hooks)), settings_(settings), reports_(reports), message_(message) {}

RunTiles::~RunTiles() {
  for (auto& run : runs_) run->line->stop();
  for (auto& run : runs_) {
    while (!run->line->ended()) run->line->take(std::chrono::milliseconds(50), run->views, run->messages);
    try {
      run->report->write(run->line->results());
    } catch (const std::exception&) {
      // Closing the window: nobody is left to tell.
    }
  }
}

bool RunTiles::stationMode() const { return settings_.mode == LineMode::Station; }

bool RunTiles::canRepeat() const { return !running() && !stationMode() && !notComplete_.empty(); }

bool RunTiles::startRefused(const std::vector<int>& ports) {
  if (settings_.file.empty()) {
    message_ = "Choose a firmware file first.";
    return true;
  }
  if (const std::optional<std::string> refusal = FirmwareRefusal(planOf(ports, settings_.file))) {
    message_ = *refusal;
    return true;
  }
  if (ports.empty()) {
    message_ = "Choose at least one port.";
    return true;
  }
  if (static_cast<int>(ports.size()) > kMaxTiles) {
    message_ = "Choose at most " + std::to_string(kMaxTiles) + " ports; " + std::to_string(ports.size()) +
               " are chosen.";
    return true;
  }
  // Before the firmware is read: a report that could not be kept is said now, not after the run.
  if (const std::optional<std::string> failure = reports_.ready()) {
    message_ = *failure;
    return true;
  }
  return false;
}

std::shared_ptr<const FirmwareSnapshot> RunTiles::firmwareOf(const std::string& file) {
  // Converted, checked and taken once here, so that a damaged file is one line before the run,
  // not a box per port, and every port sends the bytes the report names.
  const OrRefusal<std::shared_ptr<const FirmwareSnapshot>> taken =
      FirmwareSnapshot::Take(file, settings_.baud, [this](const std::string& line) { message_ = line; });
  if (!taken) {
    message_ = "The firmware file cannot be sent: " + *taken.refusal();
    return nullptr;
  }
  return *taken;
}

bool RunTiles::start(const PortChoices& choices) {
  if (running()) return false;
  if (stationMode()) return startStation(choices);
  const std::vector<int> ports = choices.chosen();
  if (startRefused(ports)) return false;
  std::map<int, std::string> units;
  if (!unitsFor(ports, units)) return false;
  // The modems of the last run that completed are still in their fixtures unless a new unit says
  // otherwise: flashing them again is the operator's choice, not Enter's by habit.
  std::vector<int> again;
  for (int port : ports) {
    if (justCompleted_.contains(port)) again.push_back(port);
  }
  std::set<int> asked;
  if (!again.empty()) {
    const std::string question = again.size() == 1 ? "Flash the modem just completed again?"
                                                    : "Flash the " + std::to_string(again.size()) +
                                                          " modems just completed again?";
    if (!hooks_.question || !hooks_.question(question)) {
      message_ = "Nothing started: " + PortNames(again) +
                 " completed and got no new unit since. Give each new modem its unit, or say Yes to flash "
                 "them again.";
      return false;
    }
    asked.insert(again.begin(), again.end());
  }
  setTiles(ports, choices, units);
  std::shared_ptr<const FirmwareSnapshot> firmware = firmwareOf(settings_.file);
  if (!firmware) return false;
  return startPorts(ports, std::move(firmware), std::move(units), asked);
}

void RunTiles::setTiles(const std::vector<int>& ports, const PortChoices& choices,
                        const std::map<int, std::string>& units) {
  tiles_.clear();
  selected_ = 0;
  for (int port : ports) {
    Tile tile;
    tile.port = port;
    if (const auto unit = units.find(port); unit != units.end()) tile.unit = unit->second;
    tile.device = choices.device(port);
    tile.state = TileState::Waiting;
    tiles_.push_back(std::move(tile));
  }
}

bool RunTiles::startStation(const PortChoices& choices) {
  const std::vector<int> ports = choices.chosen();
  if (startRefused(ports)) return false;
  // The station's ledger of the day: one that cannot take a line is said now, not after the
  // first upload.
  try {
    PrepareLedger(LedgerPathIn(reports_.folder(), StationName(settings_.station), std::chrono::system_clock::now()));
  } catch (const FileError& e) {
    message_ = "The ledger cannot be written: " + e.text();
    return false;
  }
  std::map<int, std::string> units;
  for (int port : ports) {
    if (std::string unit = unitOf(port); !unit.empty()) units[port] = std::move(unit);
  }
  setTiles(ports, choices, units);
  std::shared_ptr<const FirmwareSnapshot> firmware = firmwareOf(settings_.file);
  if (!firmware) return false;
  auto station = std::make_unique<Station>();
  station->firmware = std::move(firmware);
  station->lastLook = std::chrono::steady_clock::now();
  const std::vector<bool> present =
      settings_.armOnReturn ? PortsPresentNow(deviceDirectory(), ports) : std::vector<bool>(ports.size(), true);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    // A device not there at the start: its coming is a return.
    station->places.push_back({.port = ports[i], .present = present[i], .gone = !present[i]});
  }
  station_ = std::move(station);
  readDay();
  message_ = "The station waits: " + std::to_string(ports.size()) + (ports.size() == 1 ? " port, " : " ports, ") +
             (settings_.armOnReturn ? "each for its modem to be plugged in or its unit scanned."
                                    : "each for its unit to be scanned.");
  // A unit given before Start is a new unit in its fixture; one the ledgers have complete with
  // this firmware is asked about first, and No leaves its port waiting.
  for (Place& place : station_->places) {
    if (!units.contains(place.port)) continue;
    if (!flashAgainAllowed(place.port, units[place.port])) {
      units_.erase(place.port);
      if (Tile* tile = tileOf(place.port)) tile->unit.clear();
      continue;
    }
    place.armed = true;
  }
  for (Place& place : station_->places) lookAt(place);
  return true;
}

bool RunTiles::flashAgainAllowed(int port, const std::string& unit) {
  const std::string sha256 = station_->firmware->sha256();
  try {
    const std::optional<LedgerLine> flashed = LastCompleteFlash(LedgersIn(reports_.folder()), unit, sha256);
    return !flashed || flashAgainAnswered(*flashed, "Not started: ", PortHeading(port, {}) + " waits");
  } catch (const FileError& e) {
    ledgersUnreadable(e);
  }
  return false;
}

std::string RunTiles::deviceDirectory() const {
  return hooks_.deviceDirectory.empty() ? PortLinksDir(WritableFilesDir()) : hooks_.deviceDirectory;
}

void RunTiles::lookAt(Place& place) {
  Tile* tile = tileOf(place.port);
  if (!tile || Uploading(tile->state)) return;
  const bool needsUnit = settings_.unitRequired && unitOf(place.port).empty();
  const bool needsDevice = settings_.armOnReturn && !place.present;
  if (place.armed && !needsUnit && !needsDevice) {
    startStationPort(place);
    return;
  }
  if (tile->held()) return;
  tile->cue = place.armed ? (needsUnit ? StationCue::WaitingForUnit : StationCue::WaitingForModem)
                          : (settings_.armOnReturn ? StationCue::WaitingForModem : StationCue::WaitingForUnit);
}

void RunTiles::startStationPort(Place& place) {
  // Whatever comes of it, the evidence is used: a port that cannot start waits for the next.
  place.armed = false;
  place.gone = false;
  std::map<int, std::string> units;
  if (std::string unit = unitOf(place.port); !unit.empty()) units[place.port] = std::move(unit);
  const std::string unit = units.empty() ? std::string() : units.begin()->second;
  // Asked about when the unit was given.
  if (!startPorts({place.port}, station_->firmware, std::move(units), {place.port})) {
    if (Tile* tile = tileOf(place.port)) tile->lastText = message_;
    return;
  }
  if (Tile* tile = tileOf(place.port)) tile->cue = StationCue::None;
  message_ = PortHeading(place.port, {}) + " uploads" + (unit.empty() ? std::string() : " to " + unit) + ".";
  const FirmwareSnapshot& sent = *station_->firmware;
  if (sent.bytesBeyondImage() > 0) message_ += " " + BeyondImageWarning(sent.file(), sent.bytesBeyondImage()) + ".";
}

void RunTiles::lookAtStation() {
  Station& station = *station_;
  const auto now = std::chrono::steady_clock::now();
  if (settings_.armOnReturn && now - station.lastLook >= std::chrono::milliseconds(kDeviceLookMilliseconds)) {
    station.lastLook = now;
    // Only the ports that wait or are held: an uploading port's device is its run's to lose, and
    // is looked at again once the run has ended.
    std::vector<Place*> looked;
    std::vector<int> ports;
    for (Place& place : station.places) {
      const Tile* tile = tileOf(place.port);
      if (!tile || Uploading(tile->state)) continue;
      looked.push_back(&place);
      ports.push_back(place.port);
    }
    const std::vector<bool> present = PortsPresentNow(deviceDirectory(), ports);
    for (std::size_t i = 0; i < looked.size(); ++i) {
      Place& place = *looked[i];
      Tile* tile = tileOf(place.port);
      if (place.present && !present[i]) {
        // The modem is out of its fixture: the tile waits for the next one.
        place.gone = true;
        place.armed = false;
        if (tile->held()) {
          Tile fresh;
          fresh.port = tile->port;
          fresh.device = tile->device;
          fresh.selected = tile->selected;
          *tile = std::move(fresh);
        }
      } else if (!place.present && present[i] && place.gone) {
        place.armed = true;
      }
      place.present = present[i];
    }
  }
  for (Place& place : station.places) lookAt(place);
}

bool RunTiles::unitsFor(const std::vector<int>& ports, std::map<int, std::string>& units) {
  std::vector<int> without;
  for (int port : ports) {
    std::string unit = unitOf(port);
    // A modem flashed again is the unit its last run carried.
    if (unit.empty() && justCompleted_.contains(port)) {
      if (const Tile* tile = tileOf(port)) unit = tile->unit;
    }
    if (unit.empty()) without.push_back(port);
    else units[port] = unit;
  }
  if (settings_.unitRequired && !without.empty()) {
    message_ = "Unit required: no unit for " + PortNames(without) +
               ". Scan each modem's label into the Unit box (Enter), or select its tile first.";
    return false;
  }
  return true;
}

bool RunTiles::askedAboutFlashedUnits(const std::map<int, std::string>& units, const std::set<int>& asked,
                                      const std::string& fileSha256) {
  if (units.empty()) return true;
  std::vector<int> ports;
  std::vector<std::string> looked;
  for (const auto& [port, unit] : units) {
    if (asked.contains(port)) continue;
    ports.push_back(port);
    looked.push_back(unit);
  }
  if (ports.empty()) return true;
  // Every station's ledgers in the folder: a unit flashed at the bench beside counts too.
  try {
    const std::vector<std::string> ledgers = LedgersIn(reports_.folder());
    // Each ledger read once, however many units: a folder keeps a year of every station's days.
    const std::vector<std::optional<LedgerLine>> flashed = LastCompleteFlashes(ledgers, looked, fileSha256);
    for (std::size_t i = 0; i < ports.size(); ++i) {
      if (flashed[i] && !flashAgainAnswered(*flashed[i], "Nothing started: ", PortHeading(ports[i], {}))) return false;
    }
  } catch (const FileError& e) {
    ledgersUnreadable(e);
    return false;
  }
  return true;
}

bool RunTiles::flashAgainAnswered(const LedgerLine& flashed, const char* refused, const std::string& where) {
  const std::string text = FlashedAlreadyText(flashed);
  if (hooks_.question && hooks_.question(text + ". Flash it again?")) return true;
  message_ = refused + text + " (" + where + ").";
  return false;
}

void RunTiles::ledgersUnreadable(const FileError& e) {
  message_ = "The ledgers of the reports folder cannot be read: " + e.text();
}

RunPlan RunTiles::planOf(const std::vector<int>& ports, const std::string& file) const {
  RunPlan plan;
  plan.program = "qrv750-line";
  plan.file = file;
  plan.ports = ports;
  plan.type = settings_.type;
  plan.baud = settings_.baud;
  plan.pacing = {settings_.pacing, settings_.canSetGap() ? settings_.gap : 0};
  plan.deviceDir = hooks_.deviceDirectory;
  plan.portsListedIn = kPortsListedIn;
  plan.capture = settings_.capture;
  // Beside the reports, named by the station, as stations may share the folder.
  if (settings_.capture) plan.captureDir = reports_.folder();
  plan.stationInCaptureNames = true;
  plan.station = settings_.station;
  if (settings_.giveUpMinutes > 0) {
    plan.giveUpAfter = std::chrono::duration_cast<std::chrono::steady_clock::duration>(hooks_.giveUpMinute *
                                                                                      settings_.giveUpMinutes);
  }
  return plan;
}

bool RunTiles::startPorts(const std::vector<int>& ports, std::shared_ptr<const FirmwareSnapshot> firmware,
                          std::map<int, std::string> units, const std::set<int>& asked) {
  // Before any port opens: a unit flashed with this very firmware is the operator's to let go.
  if (!askedAboutFlashedUnits(units, asked, firmware->sha256())) return false;
  auto run = std::make_unique<Run>(ports);
  run->firmware = std::move(firmware);
  const FirmwareSnapshot& sent = *run->firmware;
  RunPlan plan = planOf(ports, sent.file());
  plan.units = std::move(units);
  const RunFacts facts = FactsOf(plan, std::chrono::system_clock::now());
  run->baud = settings_.baud;
  run->paces.assign(ports.size(), PortPace(run->baud));
  // A link planted as a port's capture file in a shared folder, or another station's user's
  // file there, is said now, not as a box in the middle of the run.
  if (const std::optional<std::string> refusal = CaptureRefusal(plan)) {
    message_ = *refusal;
    return false;
  }
  try {
    // Joined with the system's own separator, so that the name shown is one the operator can type;
    // put there without replacing anything, so that another run that started in the same second,
    // of this window, another window or another station sharing the folder, keeps its report.
    // The report's file is made here, so that a folder that takes no file is said before any
    // port starts.
    // The name is taken now, by an empty file the report replaces at the end, so that the
    // ledger's lines, written as each port ends, name the report the run will have.
    const std::string name = ReportName(facts.station, facts.started) + ".json";
    const std::string wanted = Utf8Name(Utf8Path(reports_.folder()) / Utf8Path(name));
    BinaryFile placeholder;
    const std::string temporary = CreateTemporaryBeside(wanted, placeholder);
    const std::string reserved = PutAtFreeName(placeholder, temporary, wanted, {});
    try {
      run->report = std::make_unique<ReportFile>(reserved, facts, ReportFile::Placing::Replace);
    } catch (const FileError&) {
      RemoveFile(reserved);
      throw;
    }
    run->reportPath = reserved;
  } catch (const FileError& e) {
    message_ = "The reports folder cannot be written: " + reports_.folder() + ": " + e.text();
    return false;
  }
  run->report->setFirmware(sent);
  RunFacts ledgerFacts = facts;
  AddFirmwareFacts(ledgerFacts, sent);
  const std::string ledgerFolder = reports_.folder();
  try {
    // A ledger that cannot take a line is said now, not after the upload.
    PrepareLedger(LedgerPathIn(ledgerFolder, facts.station, facts.started));
  } catch (const FileError& e) {
    message_ = "The ledger cannot be written: " + e.text();
    run->dropReport();
    return false;
  }
  // Each line in the ledger of the day its port ended, naming the report as fwbtool's lines do.
  run->ledger = std::make_unique<LedgerOfRun>(
      [ledgerFolder, station = facts.station](const PortResult& result) {
        return LedgerPathIn(ledgerFolder, station, result.ended);
      },
      std::move(ledgerFacts), run->reportPath, ports.size());

  for (int port : ports) {
    const auto at = std::find_if(tiles_.begin(), tiles_.end(), [port](const Tile& t) { return t.port == port; });
    run->tile.push_back(static_cast<std::size_t>(at - tiles_.begin()));
    Tile& tile = *at;
    tile.state = TileState::Opening;
    tile.silentSeconds = 0;
    tile.secondsLeft = 0;
    tile.percent = 0;
    tile.gauge = false;
    tile.blocks.clear();
    tile.lastText.clear();
    tile.details = Details(0, 0);
    const auto unit = plan.units.find(port);
    tile.unit = unit != plan.units.end() ? unit->second : std::string();
  }
  // The line is the ledger's only user while it runs: the hook says nothing of its own, a line
  // that could not be added is said once, by poll().
  LedgerOfRun* ledger = run->ledger.get();
  run->line = std::make_unique<LineRun>(OptionsFor(plan, facts, sent.path(), std::chrono::steady_clock::now()),
                                        run->record, LineRun::Lines::None,
                                        [ledger](std::size_t index, const PortResult& result) {
                                          ledger->portEnded(index, result);
                                          return std::optional<std::string>();
                                        });
  run->started = std::chrono::steady_clock::now();
  try {
    run->line->start();
  } catch (const std::exception& e) {
    message_ = std::string("The ports could not be started: ") + e.what();
    for (std::size_t i : run->tile) tiles_[i].state = TileState::NotOpened;
    run->line.reset();
    run->dropReport();
    return false;
  }
  message_ = "Uploading to " + std::to_string(ports.size()) + (ports.size() == 1 ? " port." : " ports.");
  // Said once, here, where the message line keeps it for the run.
  if (sent.bytesBeyondImage() > 0) message_ += " " + BeyondImageWarning(sent.file(), sent.bytesBeyondImage()) + ".";
  lastFirmware_ = run->firmware;
  runs_.push_back(std::move(run));
  return true;
}

void RunTiles::stop() {
  if (!running()) return;
  if (station_) {
    // No port is armed any more; the ports uploading end as a batch's do.
    station_.reset();
    for (Tile& tile : tiles_) {
      if (!tile.held()) tile.cue = StationCue::None;
    }
    message_ = runs_.empty() ? "The station is stopped." : "Stopping the station...";
  } else {
    message_ = "Stopping every port...";
  }
  for (auto& run : runs_) run->line->stop();
}

RunTiles::Run* RunTiles::runOf(int port, std::size_t& index) const {
  for (const auto& run : runs_) {
    const auto at = std::find(run->ports.begin(), run->ports.end(), port);
    if (at == run->ports.end()) continue;
    index = static_cast<std::size_t>(at - run->ports.begin());
    return run.get();
  }
  return nullptr;
}

bool RunTiles::canStopPort(int port) const {
  std::size_t index = 0;
  const auto tile = std::find_if(tiles_.begin(), tiles_.end(), [port](const Tile& t) { return t.port == port; });
  return port != 0 && tile != tiles_.end() && Uploading(tile->state) && runOf(port, index) != nullptr;
}

bool RunTiles::stopPort(int port) {
  if (!canStopPort(port)) return false;
  std::size_t index = 0;
  runOf(port, index)->line->stopPort(index);
  message_ = "Stopping " + PortHeading(port, {}) + "...";
  return true;
}

bool RunTiles::repeatFailed() {
  if (!canRepeat() || !lastFirmware_) return false;
  const std::vector<int> ports = notComplete_;
  for (int port : ports) {
    if (std::none_of(tiles_.begin(), tiles_.end(), [port](const Tile& t) { return t.port == port; })) return false;
  }
  // The ports of one run carry one firmware: the copy the last run sent, whatever the file is now.
  const std::shared_ptr<const FirmwareSnapshot> firmware = lastFirmware_;
  if (const std::optional<std::string> failure = reports_.ready()) {
    message_ = *failure;
    return false;
  }
  std::map<int, std::string> units;
  if (!unitsFor(ports, units)) return false;
  if (!startPorts(ports, firmware, std::move(units), {})) return false;
  message_ = "Repeat failed sends " + firmware->file() + " (SHA-256 " + firmware->inputSha256().substr(0, 16) +
             "...) as the last run did.";
  return true;
}

bool RunTiles::poll() {
  const std::vector<Tile> before = tiles_;
  const std::string messageBefore = message_;
  const int completeBefore = dayComplete_;
  const int failedBefore = dayFailed_;
  // A new day at the station: its ledger is another file.
  if (stationMode() && dayLedger_ != LineLedgerName(StationName(settings_.station), std::chrono::system_clock::now())) {
    readDay();
  }
  for (std::size_t r = 0; r < runs_.size();) {
    if (pollRun(*runs_[r])) {
      endRun(r);
    } else {
      ++r;
    }
  }
  if (station_) lookAtStation();
  return tiles_ != before || message_ != messageBefore || dayComplete_ != completeBefore ||
         dayFailed_ != failedBefore;
}

bool RunTiles::pollRun(Run& run) {
  run.line->take(std::chrono::milliseconds(0), run.views, run.messages);
  // From the views taken, in which a port is done as it counts as ended: the run ends at the very
  // poll whose tiles show its last port ended, its report written then.
  const bool ended = std::all_of(run.views.begin(), run.views.end(), [](const PortView& v) { return v.done; });
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - run.started).count();
  for (const LineRun::Message& m : run.messages) {
    // An error box of a port is its latest word until the port shows another.
    if (m.error) tiles_[run.tile[m.index]].lastText = OneLine(m.text.substr(0, m.text.find('\n')));
  }
  run.messages.clear();
  for (std::size_t i = 0; i < run.views.size(); ++i) {
    const PortView& v = run.views[i];
    Tile& tile = tiles_[run.tile[i]];
    // What the port opened, which a link changed since Start may make another device.
    if (!v.device.empty()) tile.device = v.device;
    if (v.done) continue;  // ended: endRun() shows its result
    tile.state = v.opening ? TileState::Opening : TileState::Running;
    const auto silence = v.heard && !v.opening ? now - *v.heard : std::chrono::steady_clock::duration{};
    tile.silentSeconds = silence > std::chrono::seconds(kNoReplySeconds)
                             ? static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(silence).count())
                             : 0;
    tile.percent = v.percent;
    // The port's own count once it has opened the file; the firmware's before.
    const int count = v.blockCount > 0 ? v.blockCount : run.firmware->blockCount();
    tile.secondsLeft = v.opening ? 0 : run.paces[i].secondsLeft(v.blocksSent, count, now);
    tile.gauge = v.transfer || v.blocksSent > 0;
    tile.blocks = tile.gauge ? Blocks(v.blocksSent, v.blockCount) : std::string();
    if (!v.status.empty()) tile.lastText = v.status;
    tile.details = Details(v.resends, seconds);
  }
  // Ended ports show their result at once, not only when the last port ends.
  for (std::size_t i = 0; i < run.views.size(); ++i) {
    const PortView& v = run.views[i];
    Tile& tile = tiles_[run.tile[i]];
    if (!v.done || !Uploading(tile.state)) continue;
    tile.state = StateOf(v.outcome);
    tile.silentSeconds = 0;
    tile.secondsLeft = 0;
    tile.blocks = Blocks(v.blocksSent, v.blockCount);
    tile.gauge = v.blockCount > 0 && v.blocksSent > 0;
    tile.percent = v.blockCount > 0 ? v.blocksSent * 100 / v.blockCount : 0;
    tile.details = Details(v.resends, v.seconds);
    const std::string prefix = std::string(OutcomeText(v.outcome)) + ": ";
    tile.lastText = v.status.starts_with(prefix) ? v.status.substr(prefix.size()) : v.status;
  }
  sayLedgerFailure(run);
  return ended;
}

void RunTiles::sayLedgerFailure(Run& run) {
  if (run.ledgerSaid) return;
  const std::optional<std::string> failure = run.ledger->firstFailure();
  if (!failure) return;
  // Said once a run: the ports go on, and the report holds what the ledger lacks.
  run.ledgerSaid = true;
  std::string text = *failure;
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  message_ = text;
  if (hooks_.errorBox) hooks_.errorBox(text);
}

Tile* RunTiles::tileOf(int port) {
  const auto at = std::find_if(tiles_.begin(), tiles_.end(), [port](const Tile& t) { return t.port == port; });
  return at == tiles_.end() ? nullptr : &*at;
}

std::string RunTiles::unitOf(int port) const {
  const auto unit = units_.find(port);
  return unit == units_.end() ? std::string() : unit->second;
}

void RunTiles::select(int port) {
  if (port == selected_ || !tileOf(port)) port = 0;
  selected_ = port;
  for (Tile& tile : tiles_) tile.selected = tile.port == selected_;
}

void RunTiles::selectStep(int step) {
  const auto at = std::find_if(tiles_.begin(), tiles_.end(), [this](const Tile& t) { return t.port == selected_; });
  const long count = static_cast<long>(tiles_.size());
  long index = at == tiles_.end() ? (step > 0 ? 0 : count - 1) : (at - tiles_.begin()) + (step > 0 ? 1 : -1);
  selected_ = index >= 0 && index < count ? tiles_[static_cast<std::size_t>(index)].port : 0;
  for (Tile& tile : tiles_) tile.selected = tile.port == selected_;
}

bool RunTiles::giveUnit(const std::string& text, const PortChoices& choices) {
  const std::string unit = UnitOf(text);
  auto uploading = [this](int port) {
    if (!running()) return false;
    const Tile* tile = tileOf(port);
    return tile && Uploading(tile->state);
  };
  if (unit.empty() && selected_ != 0) {
    if (uploading(selected_)) {
      message_ = PortHeading(selected_, {}) + " is uploading; its unit stays until its run ends.";
      return false;
    }
    units_.erase(selected_);
    if (Tile* tile = tileOf(selected_)) tile->unit.clear();
    message_ = PortHeading(selected_, {}) + " has no unit now.";
    select(0);
    return true;
  }
  if (const std::optional<std::string> refusal = UnitRefusal(unit)) {
    // The rule fwbtool keeps, said to whoever holds the reader.
    message_ = *refusal + ". Scan the modem's label again, or type its number.";
    message_.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(message_.front())));
    return false;
  }
  // A station's ports are those it started with; a batch's before Start, the chosen ones.
  std::vector<int> candidates;
  if (station_) {
    for (const Place& place : station_->places) candidates.push_back(place.port);
  } else {
    candidates = choices.chosen();
  }
  int port = selected_;
  if (port == 0) {
    // A held port's modem is the one just flashed, perhaps still in its fixture: a unit given to
    // it would flash that modem again under the new number. So a waiting port takes the unit
    // first; only when none waits, the port held longest, as the operator works round the fixture.
    const auto free = [&](int candidate) { return !uploading(candidate) && !units_.contains(candidate); };
    const auto held = [this](int candidate) {
      const Tile* tile = tileOf(candidate);
      return tile && tile->held();
    };
    for (int candidate : candidates) {
      if (free(candidate) && !held(candidate)) {
        port = candidate;
        break;
      }
    }
    if (port == 0 && station_) {
      const Place* longest = nullptr;
      for (const Place& place : station_->places) {
        if (free(place.port) && held(place.port) && (!longest || place.heldAt < longest->heldAt)) longest = &place;
      }
      if (longest) port = longest->port;
    }
    if (port == 0) {
      message_ = "No port waits for a unit: " + unit + " went nowhere. Select a tile to give it its unit.";
      return false;
    }
  } else if (uploading(port)) {
    message_ = PortHeading(port, {}) + " is uploading; its unit stays until its run ends.";
    return false;
  }
  // One modem is on one port: the same label read twice is a slip, not a second unit.
  for (const auto& [other, held] : units_) {
    if (held == unit && other != port) {
      message_ = unit + " is on " + PortHeading(other, {}) + " already; select " + PortHeading(other, {}) +
                 "'s tile and press Enter in the empty Unit box to take it away first.";
      return false;
    }
  }
  // A station asks about a unit the ledgers have complete with its firmware as it is given; No
  // leaves the port waiting, without it.
  if (station_ && !flashAgainAllowed(port, unit)) {
    select(0);
    return false;
  }
  units_[port] = unit;
  justCompleted_.erase(port);
  // Before Start, the chosen ports are tiles of their own, so that each shows its unit.
  if (!running() && !tileOf(port)) {
    std::vector<Tile> tiles;
    for (int chosen : choices.chosen()) {
      if (const Tile* had = tileOf(chosen)) {
        tiles.push_back(*had);
        continue;
      }
      Tile& tile = tiles.emplace_back();
      tile.port = chosen;
      tile.device = choices.device(chosen);
    }
    tiles_ = std::move(tiles);
  }
  if (Tile* tile = tileOf(port)) {
    // A new modem on a port whose last run ended: its tile waits again, for it.
    if (tile->state != TileState::Waiting) {
      Tile fresh;
      fresh.port = tile->port;
      fresh.device = tile->device;
      *tile = std::move(fresh);
    }
    tile->unit = unit;
  }
  message_ = unit + " is the unit on " + PortHeading(port, {}) + ".";
  select(0);
  if (station_) {
    // The unit is the evidence of a new modem: its port starts, or waits for its device.
    const auto place = std::find_if(station_->places.begin(), station_->places.end(),
                                    [port](const Place& p) { return p.port == port; });
    if (place != station_->places.end()) {
      place->armed = true;
      lookAt(*place);
    }
  }
  return true;
}

void RunTiles::endRun(std::size_t index) {
  std::unique_ptr<Run> ended = std::move(runs_[index]);
  runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(index));
  Run& run = *ended;
  const std::vector<PortResult> results = run.line->results();
  // Every port has ended, its line added on its own thread (or found not to be).
  sayLedgerFailure(run);
  const bool station = stationMode();
  if (!station) notComplete_.clear();
  for (std::size_t i = 0; i < results.size(); ++i) {
    const int port = results[i].port;
    (results[i].outcome == Outcome::Complete ? dayComplete_ : dayFailed_) += 1;
    Tile& tile = tiles_[run.tile[i]];
    if (!results[i].device.empty()) tile.device = results[i].device;
    tile.lastText = OneLine(LastText(results[i]));
    if (station) {
      // Held: the modem left in its fixture answers READY again, which starts nothing. Its unit is
      // used up whatever the outcome; the next modem brings its own.
      units_.erase(port);
      if (station_) {
        tile.cue = StationCue::RemoveModem;
        for (Place& place : station_->places) {
          if (place.port == port) place.heldAt = ++station_->holds;
        }
      }
      // For a batch started next: the modem is still in its fixture.
      if (results[i].outcome == Outcome::Complete) justCompleted_.insert(port);
      else justCompleted_.erase(port);
      continue;
    }
    // A port whose modem got its firmware gives its unit back; one that failed keeps it, for
    // the same modem's next try.
    if (results[i].outcome != Outcome::Complete) {
      notComplete_.push_back(port);
      justCompleted_.erase(port);
    } else {
      justCompleted_.insert(port);
      units_.erase(port);
    }
  }
  try {
    run.report->write(results);
    lastReport_ = run.report->path();
    message_ = "Report written: " + lastReport_;
  } catch (const std::exception& e) {
    message_ = std::string("The report could not be written: ") + e.what();
    if (hooks_.errorBox) hooks_.errorBox(message_);
  }
}

void RunTiles::readDay() {
  const auto now = std::chrono::system_clock::now();
  const std::string station = StationName(settings_.station);
  dayLedger_ = LineLedgerName(station, now);
  dayComplete_ = dayFailed_ = 0;
  try {
    LedgerReader reader(LedgerPathIn(reports_.folder(), station, now));
    LedgerLine line;
    std::string fault;
    for (auto read = reader.next(line, fault); read != LedgerReader::Read::End; read = reader.next(line, fault)) {
      if (read != LedgerReader::Read::Line || line[LedgerColumn::Station] != station) continue;
      (line[LedgerColumn::Outcome] == OutcomeText(Outcome::Complete) ? dayComplete_ : dayFailed_) += 1;
    }
  } catch (const FileError&) {
    // No ledger yet today (or none that can be read: the first line added says why).
  }
}

std::string RunTiles::summary() const {
  if (stationMode()) {
    std::string text = "Today: " + std::to_string(dayComplete_) + " complete, " + std::to_string(dayFailed_) + " failed";
    if (const int uploading = portsRunning(); uploading > 0) text += ", " + std::to_string(uploading) + " running";
    if (const int left = secondsLeft(); left > 0) text += ", " + TimeLeftText(left);
    return text;
  }
  if (tiles_.empty()) return "No run yet";
  std::string text;
  for (TileState state : kStatesInOrder) {
    const auto n = std::count_if(tiles_.begin(), tiles_.end(), [state](const Tile& t) { return t.state == state; });
    if (n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + TileStateText(state);
  }
  if (const int left = secondsLeft(); left > 0) text += ", " + TimeLeftText(left);
  return text;
}

int RunTiles::secondsLeft() const {
  int longest = 0;
  for (const Tile& tile : tiles_) {
    if (Uploading(tile.state)) longest = std::max(longest, tile.secondsLeft);
  }
  return longest;
}

int RunTiles::portsRunning() const {
  if (runs_.empty()) return 0;
  return static_cast<int>(
      std::count_if(tiles_.begin(), tiles_.end(), [](const Tile& t) { return Uploading(t.state); }));
}

void RunTiles::finish() {
  stop();
  while (!runs_.empty()) {
    runs_.front()->line->take(std::chrono::milliseconds(50), runs_.front()->views, runs_.front()->messages);
    poll();
  }
}

}  // namespace qrv::ui::line
