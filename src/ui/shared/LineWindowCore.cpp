#include "ui/shared/LineWindowCore.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "line/LineRun.h"
#include "line/PortList.h"
#include "line/RunFiles.h"
#include "line/Shown.h"
#include "line/Station.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "settings/SettingsFile.h"
#include "ui/shared/LineLayout.h"
#include "ui/shared/LinePorts.h"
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

std::string Tile::stateLine() const {
  return silentSeconds > 0 ? "! no reply for " + std::to_string(silentSeconds) + " s" : stateText();
}

std::string PortHeading(int port, const std::string& device) {
  std::string heading = "com" + std::to_string(port);
  return device.empty() ? heading : heading + "  " + device;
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

std::string FolderOf(const std::string& path) {
  const std::u8string folder = Utf8Path(path).parent_path().u8string();
  return std::string(folder.begin(), folder.end());
}

// A port chosen or not in the list.
void Mark(std::vector<PortChoice>& ports, int port, bool chosen) {
  auto at = std::find_if(ports.begin(), ports.end(), [port](const PortChoice& p) { return p.port >= port; });
  if (at == ports.end() || at->port != port) {
    if (!chosen) return;
    at = ports.insert(at, {.port = port, .device = "(no device)", .present = false});
  }
  at->chosen = chosen;
  // A port the system lacks stays in the list only while it is chosen.
  if (!chosen && !at->present) ports.erase(at);
}

// A number as lineUP.txt (or a front end) names it: one of those offered, else 0 (off, no gap).
int OneOffered(const std::vector<int>& offered, const std::string& text) {
  for (int value : offered) {
    if (text == std::to_string(value)) return value;
  }
  return 0;
}

// A report's name from its station and its run's start: "line-bench3-2026-12-16T14-02-03Z" (no
// colons, which Windows does not take in a name).
std::string ReportName(const std::string& station, std::chrono::system_clock::time_point started) {
  std::string stamp = UtcText(started);
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return "line-" + StationInFileName(station) + "-" + stamp;
}

// The same folder however it is written ("/a/b", "/a/b/", "/a/./b").
bool SameFolder(const std::string& a, const std::string& b) {
  return (Utf8Path(a) / "").lexically_normal() == (Utf8Path(b) / "").lexically_normal();
}

}  // namespace

struct LineWindowCore::Run {
  std::shared_ptr<const FirmwareSnapshot> firmware;  // kept until every port has let it go
  std::vector<int> ports;
  std::vector<std::size_t> tile;  // the tile of each port
  RunRecord record;
  std::unique_ptr<ReportFile> report;
  std::unique_ptr<LineRun> line;
  std::chrono::steady_clock::time_point started;
  std::vector<PortView> views;
  std::deque<LineRun::Message> messages;

  explicit Run(std::vector<int> p) : ports(std::move(p)), record(ports) {}
};

LineWindowCore::LineWindowCore(Hooks hooks) : hooks_(std::move(hooks)) {
  const WritableFiles files = WritableFilesDir();
  settingsFile_ = hooks_.settingsFile.empty() ? files.dir + "lineUP.txt" : hooks_.settingsFile;
  defaultReportsFolder_ = hooks_.reportsFolder.empty() ? files.dir + "reports" : hooks_.reportsFolder;
  reportsFolder_ = defaultReportsFolder_;
  if (!hooks_.deviceDirectory.empty() && !hooks_.deviceDirectory.ends_with('/')) hooks_.deviceDirectory += '/';
  folder_ = HomeDir();
  refreshPorts();
  readSettings();
}

LineWindowCore::~LineWindowCore() {
  if (!run_) return;
  run_->line->stop();
  while (!run_->line->ended()) run_->line->take(std::chrono::milliseconds(50), run_->views, run_->messages);
  try {
    run_->report->write(run_->line->results());
  } catch (const std::exception&) {
    // Closing the window: nobody is left to tell.
  }
}

void LineWindowCore::readSettings() {
  std::string range;
  std::string reports;
  ReadSettingsLines(settingsFile_, {}, [&](const std::string& line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return true;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "file") file_ = value;
    else if (key == "folder" && !value.empty()) folder_ = value;
    else if (key == "type") type_ = value == "1" ? 1 : 0;
    else if (key == "baud") baud_ = value == "19200" ? 19200 : 38400;
    else if (key == "capture") capture_ = value == "1";
    else if (key == "pacing") pacing_ = PaceNamed(value).value_or(Pace::Request);
    else if (key == "gap") gap_ = OneOffered(Gaps(), value);
    else if (key == "ports") range = value;
    else if (key == "giveup") giveUpMinutes_ = OneOffered(GiveUpChoices(), value);
    else if (key == "station") station_ = value;
    else if (key == "reports") reports = value;
    return true;
  });
  const std::string kept = message_;
  readingSettings_ = true;
  if (!reports.empty()) setReportsFolder(reports);
  if (!range.empty()) setRange(range);
  readingSettings_ = false;
  message_ = kept;
}

void LineWindowCore::remember() const {
  // Two windows starting together must not rewrite each other's file with what it holds.
  if (readingSettings_) return;
  std::vector<int> chosen = chosenPorts();
  const std::string lines = "file=" + file_ + "\r\nfolder=" + folder_ + "\r\ntype=" + std::to_string(type_) +
                            "\r\nbaud=" + std::to_string(baud_) + "\r\ncapture=" + (capture_ ? "1" : "0") +
                            "\r\npacing=" + PaceName(pacing_) +
                            "\r\ngap=" + std::to_string(gap_) + "\r\nports=" + PortRangeText(chosen) +
                            "\r\nstation=" + station_ + "\r\nreports=" + reportsChoice_ +
                            "\r\ngiveup=" + std::to_string(giveUpMinutes_);
  // A settings file that cannot be written costs the operator the choice next time, not the run.
  WriteSettingsLine(settingsFile_, lines, {});
}

void LineWindowCore::setFile(const std::string& path) {
  file_ = path;
  const std::string folder = FolderOf(path);
  if (!folder.empty()) folder_ = folder;
  remember();
}

void LineWindowCore::setReportsFolder(const std::string& folder) {
  reportsChoice_ = folder.empty() || SameFolder(folder, defaultReportsFolder_) ? std::string() : folder;
  reportsFolder_ = reportsChoice_.empty() ? defaultReportsFolder_ : reportsChoice_;
  remember();
}

std::string LineWindowCore::readyReportsFolder() const {
  if (reportsChoice_.empty()) {
    std::error_code made;
    std::filesystem::create_directories(Utf8Path(reportsFolder_), made);
    return made ? "The reports folder cannot be made: " + reportsFolder_ + ": " + made.message() : std::string();
  }
  // Made here, a share that is not connected would take the reports on the local disk, where
  // the line's other stations never see them.
  std::error_code error;
  const auto status = std::filesystem::status(Utf8Path(reportsFolder_), error);
  using std::filesystem::file_type;
  if (status.type() == file_type::not_found) return "The reports folder does not exist: " + reportsFolder_;
  if (status.type() == file_type::none) {
    return "The reports folder cannot be reached: " + reportsFolder_ + ": " + error.message();
  }
  if (!std::filesystem::is_directory(status)) return "The reports folder is not a folder: " + reportsFolder_;
  return {};
}

bool LineWindowCore::openReportsFolder(const std::function<bool(const std::string& folder)>& open) {
  if (const std::string failure = readyReportsFolder(); !failure.empty()) {
    message_ = failure;
    return false;
  }
  if (!open(reportsFolder_)) {
    message_ = "The reports folder cannot be opened: " + reportsFolder_;
    return false;
  }
  return true;
}

std::string LineWindowCore::FileTypesName() { return "Firmware files"; }

std::vector<std::string> LineWindowCore::FilePatterns() { return {"*.hex", "*.h86", "*.mcs", "*.bin", "*.fwb"}; }

void LineWindowCore::setType(int type) {
  type_ = type == 1 ? 1 : 0;
  remember();
}

void LineWindowCore::setBaud(int baud) {
  baud_ = baud == 19200 ? 19200 : 38400;
  remember();
}

void LineWindowCore::setCapture(bool on) {
  capture_ = on;
  remember();
}

const std::vector<int>& LineWindowCore::GiveUpChoices() {
  // A whole flash takes minutes at 38400 and twice as long at 19200: the shortest choice leaves
  // a healthy modem time to finish, the longest a slow line.
  static const std::vector<int> choices = {0, 10, 15, 20, 30, 45, 60, 90, 120};
  return choices;
}

std::string LineWindowCore::GiveUpText(int minutes) {
  return minutes == 0 ? "off" : std::to_string(minutes) + " min";
}

void LineWindowCore::setGiveUpMinutes(int minutes) {
  giveUpMinutes_ = OneOffered(GiveUpChoices(), std::to_string(minutes));
  remember();
}

int LineWindowCore::pacing() const { return pacing_ == Pace::Ticks ? 1 : 0; }

bool LineWindowCore::canSetGap() const { return pacing_ == Pace::Request; }

void LineWindowCore::setPacing(int pacing) {
  pacing_ = pacing == 1 ? Pace::Ticks : Pace::Request;
  remember();
}

const std::vector<int>& LineWindowCore::Gaps() {
  static const std::vector<int> gaps = {0, 5, 10, 20, 30, 40, 50};
  return gaps;
}

void LineWindowCore::setGap(int ms) {
  // The nearest of the gaps offered, never beyond them.
  const std::vector<int>& gaps = Gaps();
  gap_ = *std::ranges::min_element(gaps, {}, [ms](int g) { return std::abs(g - ms); });
  remember();
}

bool LineWindowCore::refreshPorts() {
  portsRead_ = std::chrono::steady_clock::now();
  std::vector<PortChoice> ports =
      SystemPorts(hooks_.deviceDirectory.empty() ? PortLinksDir(WritableFilesDir()) : hooks_.deviceDirectory);
  for (int port : chosenPorts()) Mark(ports, port, true);
  if (ports == ports_) return false;
  ports_ = std::move(ports);
  return true;
}

std::vector<RowEdit> RowEdits(const std::vector<PortChoice>& shown, const std::vector<PortChoice>& now) {
  std::vector<RowEdit> edits;
  std::size_t row = 0;
  std::size_t i = 0;  // in now
  std::size_t j = 0;  // in shown
  while (i < now.size() || j < shown.size()) {
    if (i == now.size() || (j < shown.size() && shown[j].port < now[i].port)) {
      edits.push_back({RowEdit::Remove, row, 0});
      ++j;
    } else if (j == shown.size() || shown[j].port > now[i].port) {
      edits.push_back({RowEdit::Insert, row++, i++});
    } else {
      if (shown[j].device != now[i].device || shown[j].present != now[i].present) {
        edits.push_back({RowEdit::Relabel, row, i});
      }
      ++row;
      ++i;
      ++j;
    }
  }
  return edits;
}

void LineWindowCore::choose(int port, bool chosen) {
  Mark(ports_, port, chosen);
  remember();
}

void LineWindowCore::chooseAll(bool chosen) {
  for (PortChoice& p : ports_) p.chosen = chosen && p.present;
  std::erase_if(ports_, [](const PortChoice& p) { return !p.present && !p.chosen; });
  remember();
}

bool LineWindowCore::allChosen() const {
  bool any = false;
  for (const PortChoice& p : ports_) {
    if (p.present && !p.chosen) return false;
    any = any || p.chosen;
  }
  return any;
}

std::vector<int> LineWindowCore::chosenPorts() const {
  std::vector<int> chosen;
  for (const PortChoice& p : ports_) {
    if (p.chosen) chosen.push_back(p.port);
  }
  return chosen;
}

std::string LineWindowCore::rangeText() const { return PortRangeText(chosenPorts()); }

bool LineWindowCore::setRange(const std::string& text) {
  if (text == rangeText()) return true;
  std::vector<int> wanted;
  if (text.find_first_not_of(" ") != std::string::npos) {
    std::string compact;
    for (char c : text) {
      if (c != ' ') compact += c;
    }
    const PortList list = ParsePorts({compact});
    if (!list.error.empty()) {
      message_ = "Ports: " + list.error;
      return false;
    }
    wanted = list.ports;
  }
  for (PortChoice& p : ports_) p.chosen = false;
  std::erase_if(ports_, [](const PortChoice& p) { return !p.present; });
  for (int port : wanted) Mark(ports_, port, true);
  message_.clear();
  remember();
  return true;
}

bool LineWindowCore::running() const { return run_ != nullptr; }

bool LineWindowCore::canRepeat() const { return !running() && !notComplete_.empty(); }

bool LineWindowCore::start() {
  if (running()) return false;
  // An adapter plugged in since the list was read gets its device named on its tile.
  refreshPorts();
  if (file_.empty()) {
    message_ = "Choose a firmware file first.";
    return false;
  }
  if (!FileExists(file_)) {
    message_ = "File not found: " + file_;
    return false;
  }
  const std::vector<int> ports = chosenPorts();
  if (ports.empty()) {
    message_ = "Choose at least one port.";
    return false;
  }
  if (static_cast<int>(ports.size()) > kMaxTiles) {
    message_ = "Choose at most " + std::to_string(kMaxTiles) + " ports; " + std::to_string(ports.size()) +
               " are chosen.";
    return false;
  }
  // Before the firmware is read: a report that could not be kept is said now, not after the run.
  if (const std::string failure = readyReportsFolder(); !failure.empty()) {
    message_ = failure;
    return false;
  }
  tiles_.clear();
  for (int port : ports) {
    Tile tile;
    tile.port = port;
    const auto choice = std::find_if(ports_.begin(), ports_.end(), [port](const PortChoice& p) { return p.port == port; });
    if (choice != ports_.end()) tile.device = choice->device;
    tile.state = TileState::Waiting;
    tiles_.push_back(std::move(tile));
  }
  // Converted, checked and taken once here, so that a damaged file is one line before the run,
  // not a box per port, and every port sends the bytes the report names.
  std::string error;
  std::shared_ptr<const FirmwareSnapshot> firmware = FirmwareSnapshot::Take(
      file_, baud_, [this](const std::string& line) { message_ = line; },
      [&error](const std::string& text) { error = text; });
  if (!firmware) {
    message_ = "The firmware file cannot be sent: " + (error.empty() ? message_ : error);
    return false;
  }
  return startPorts(ports, std::move(firmware));
}

bool LineWindowCore::startPorts(const std::vector<int>& ports, std::shared_ptr<const FirmwareSnapshot> firmware) {
  auto run = std::make_unique<Run>(ports);
  run->firmware = std::move(firmware);
  const FirmwareSnapshot& sent = *run->firmware;
  RunFacts facts;
  facts.program = "qrv750-line";
  facts.station = StationName(station_);
  facts.portsAsked = ports;
  facts.file = sent.file();
  facts.type = type_;
  facts.baud = baud_;
  facts.started = std::chrono::system_clock::now();
  try {
    // Joined with the system's own separator, so that the name shown is one the operator can type;
    // put there without replacing anything, so that another run that started in the same second,
    // of this window, another window or another station sharing the folder, keeps its report.
    // The report's file is made here, so that a folder that takes no file is said before any
    // port starts.
    const std::string name = ReportName(facts.station, facts.started) + ".json";
    const std::u8string joined = (Utf8Path(reportsFolder_) / Utf8Path(name)).u8string();
    run->report = std::make_unique<ReportFile>(std::string(joined.begin(), joined.end()), facts,
                                               ReportFile::Placing::FreeName);
  } catch (const FileError& e) {
    message_ = "The reports folder cannot be written: " + reportsFolder_ + ": " + e.text();
    return false;
  }
  run->report->setFirmware(sent);

  PortUpload::Options options;
  options.baud = std::to_string(baud_);
  options.type = type_;
  options.file = sent.path();
  options.deviceDir = hooks_.deviceDirectory;
  options.portsListedIn = kPortsListedIn;
  options.capture = capture_;
  if (giveUpMinutes_ > 0) {
    options.giveUpAt = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(hooks_.giveUpMinute * giveUpMinutes_);
  }
  options.pacing = {pacing_, canSetGap() ? gap_ : 0};
  if (capture_) {
    options.captureDir = reportsFolder_;
    options.captureStation = facts.station;
    options.captureTitle = CaptureTitleOf(facts);
  }
  for (int port : ports) {
    const auto at = std::find_if(tiles_.begin(), tiles_.end(), [port](const Tile& t) { return t.port == port; });
    run->tile.push_back(static_cast<std::size_t>(at - tiles_.begin()));
    Tile& tile = *at;
    tile.state = TileState::Opening;
    tile.silentSeconds = 0;
    tile.percent = 0;
    tile.gauge = false;
    tile.blocks.clear();
    tile.lastText.clear();
    tile.details = Details(0, 0);
  }
  run->line = std::make_unique<LineRun>(options, ports, run->record, false);
  run->started = std::chrono::steady_clock::now();
  try {
    run->line->start();
  } catch (const std::exception& e) {
    message_ = std::string("The ports could not be started: ") + e.what();
    for (std::size_t i : run->tile) tiles_[i].state = TileState::NotOpened;
    return false;
  }
  message_ = "Uploading to " + std::to_string(ports.size()) + (ports.size() == 1 ? " port." : " ports.");
  lastFirmware_ = run->firmware;
  run_ = std::move(run);
  return true;
}

void LineWindowCore::stop() {
  if (!run_) return;
  run_->line->stop();
  message_ = "Stopping every port...";
}

bool LineWindowCore::repeatFailed() {
  if (!canRepeat() || !lastFirmware_) return false;
  const std::vector<int> ports = notComplete_;
  for (int port : ports) {
    if (std::none_of(tiles_.begin(), tiles_.end(), [port](const Tile& t) { return t.port == port; })) return false;
  }
  // The ports of one run carry one firmware: the copy the last run sent, whatever the file is now.
  const std::shared_ptr<const FirmwareSnapshot> firmware = lastFirmware_;
  if (const std::string failure = readyReportsFolder(); !failure.empty()) {
    message_ = failure;
    return false;
  }
  if (!startPorts(ports, firmware)) return false;
  message_ = "Repeat failed sends " + firmware->file() + " (SHA-256 " + firmware->sha256().substr(0, 16) +
             "...) as the last run did.";
  return true;
}

bool LineWindowCore::poll() {
  const bool portsChanged = std::chrono::steady_clock::now() - portsRead_ >=
                                std::chrono::milliseconds(kPortsMilliseconds) &&
                            refreshPorts();
  if (!run_) return portsChanged;
  const std::vector<Tile> before = tiles_;
  const std::string messageBefore = message_;
  Run& run = *run_;
  run.line->take(std::chrono::milliseconds(0), run.views, run.messages);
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
    tile.blocks = Blocks(v.blocksSent, v.blockCount);
    tile.gauge = v.blockCount > 0 && v.blocksSent > 0;
    tile.percent = v.blockCount > 0 ? v.blocksSent * 100 / v.blockCount : 0;
    tile.details = Details(v.resends, v.seconds);
    const std::string prefix = std::string(OutcomeText(v.outcome)) + ": ";
    tile.lastText = v.status.starts_with(prefix) ? v.status.substr(prefix.size()) : v.status;
  }
  if (run.line->ended()) endRun();
  return portsChanged || tiles_ != before || message_ != messageBefore;
}

void LineWindowCore::endRun() {
  Run& run = *run_;
  const std::vector<PortResult> results = run.line->results();
  notComplete_.clear();
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].outcome != Outcome::Complete) notComplete_.push_back(results[i].port);
    Tile& tile = tiles_[run.tile[i]];
    if (!results[i].device.empty()) tile.device = results[i].device;
    tile.lastText = OneLine(LastText(results[i]));
  }
  try {
    run.report->write(results);
    lastReport_ = run.report->path();
    message_ = "Report written: " + lastReport_;
  } catch (const std::exception& e) {
    message_ = std::string("The report could not be written: ") + e.what();
    if (hooks_.errorBox) hooks_.errorBox(message_);
  }
  run_.reset();
}

std::string LineWindowCore::summary() const {
  if (tiles_.empty()) return "No run yet";
  std::string text;
  for (TileState state : kStatesInOrder) {
    const auto n = std::count_if(tiles_.begin(), tiles_.end(), [state](const Tile& t) { return t.state == state; });
    if (n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + TileStateText(state);
  }
  return text;
}

std::string StillUploadingQuestion(int ports) {
  return ports == 1 ? "1 port is still uploading. Stop it and close?"
                    : std::to_string(ports) + " ports are still uploading. Stop them and close?";
}

int LineWindowCore::portsRunning() const {
  if (!run_) return 0;
  return static_cast<int>(
      std::count_if(tiles_.begin(), tiles_.end(), [](const Tile& t) { return Uploading(t.state); }));
}

void LineWindowCore::finish() {
  stop();
  while (run_) {
    run_->line->take(std::chrono::milliseconds(50), run_->views, run_->messages);
    poll();
  }
}

}  // namespace qrv::ui::line
