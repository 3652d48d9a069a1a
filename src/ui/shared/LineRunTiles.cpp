#include "ui/shared/LineRunTiles.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <utility>

#include "convert/ImageFile.h"
#include "convert/UploadFile.h"
#include "line/LineRun.h"
#include "line/RunPlan.h"
#include "line/RunFiles.h"
#include "line/Shown.h"
#include "line/Station.h"
#include "platform/FileError.h"
#include "platform/Paths.h"
#include "ui/shared/LineLayout.h"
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

std::string TimeLeftText(int seconds) {
  if (seconds <= 0) return {};
  // Whole minutes rounded up: a port is never said to be nearer its end than it is.
  if (seconds < 60) return "< 1 min left";
  return std::to_string((seconds + 59) / 60) + " min left";
}

std::string Tile::stateLine() const {
  if (silentSeconds > 0) return "! no reply for " + std::to_string(silentSeconds) + " s";
  return secondsLeft > 0 ? stateText() + ", " + TimeLeftText(secondsLeft) : stateText();
}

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
  std::unique_ptr<ReportFile> report;
  std::unique_ptr<LineRun> line;
  std::chrono::steady_clock::time_point started;
  int baud = 0;  // the run's, whatever the box is set to meanwhile
  std::vector<PortView> views;
  std::vector<PortPace> paces;  // of each port
  std::deque<LineRun::Message> messages;

  explicit Run(std::vector<int> p) : ports(std::move(p)), record(ports) {}
};

RunTiles::RunTiles(Hooks hooks, const LineSettings& settings, const ReportsFolder& reports, std::string& message)
    : hooks_(std::move(hooks)), settings_(settings), reports_(reports), message_(message) {}

RunTiles::~RunTiles() {
  if (!run_) return;
  run_->line->stop();
  while (!run_->line->ended()) run_->line->take(std::chrono::milliseconds(50), run_->views, run_->messages);
  try {
    run_->report->write(run_->line->results());
  } catch (const std::exception&) {
    // Closing the window: nobody is left to tell.
  }
}

bool RunTiles::canRepeat() const { return !running() && !notComplete_.empty(); }

bool RunTiles::start(const PortChoices& choices) {
  if (running()) return false;
  if (settings_.file.empty()) {
    message_ = "Choose a firmware file first.";
    return false;
  }
  const std::vector<int> ports = choices.chosen();
  if (const std::optional<std::string> refusal = FirmwareRefusal(planOf(ports, settings_.file))) {
    message_ = *refusal;
    return false;
  }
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
  if (const std::string failure = reports_.ready(); !failure.empty()) {
    message_ = failure;
    return false;
  }
  tiles_.clear();
  for (int port : ports) {
    Tile tile;
    tile.port = port;
    tile.device = choices.device(port);
    tile.state = TileState::Waiting;
    tiles_.push_back(std::move(tile));
  }
  // Converted, checked and taken once here, so that a damaged file is one line before the run,
  // not a box per port, and every port sends the bytes the report names.
  std::string error;
  std::shared_ptr<const FirmwareSnapshot> firmware = FirmwareSnapshot::Take(
      settings_.file, settings_.baud, [this](const std::string& line) { message_ = line; },
      [&error](const std::string& text) { error = text; });
  if (!firmware) {
    message_ = "The firmware file cannot be sent: " + (error.empty() ? message_ : error);
    return false;
  }
  return startPorts(ports, std::move(firmware));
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

bool RunTiles::startPorts(const std::vector<int>& ports, std::shared_ptr<const FirmwareSnapshot> firmware) {
  auto run = std::make_unique<Run>(ports);
  run->firmware = std::move(firmware);
  const FirmwareSnapshot& sent = *run->firmware;
  const RunPlan plan = planOf(ports, sent.file());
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
    const std::string name = ReportName(facts.station, facts.started) + ".json";
    const std::u8string joined = (Utf8Path(reports_.folder()) / Utf8Path(name)).u8string();
    run->report = std::make_unique<ReportFile>(std::string(joined.begin(), joined.end()), facts,
                                               ReportFile::Placing::FreeName);
  } catch (const FileError& e) {
    message_ = "The reports folder cannot be written: " + reports_.folder() + ": " + e.text();
    return false;
  }
  run->report->setFirmware(sent);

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
  }
  run->line = std::make_unique<LineRun>(OptionsFor(plan, facts, sent.path(), std::chrono::steady_clock::now()),
                                        run->record, LineRun::Lines::None);
  run->started = std::chrono::steady_clock::now();
  try {
    run->line->start();
  } catch (const std::exception& e) {
    message_ = std::string("The ports could not be started: ") + e.what();
    for (std::size_t i : run->tile) tiles_[i].state = TileState::NotOpened;
    return false;
  }
  message_ = "Uploading to " + std::to_string(ports.size()) + (ports.size() == 1 ? " port." : " ports.");
  // Said once, here, where the message line keeps it for the run.
  if (sent.bytesBeyondImage() > 0) message_ += " " + BeyondImageWarning(sent.file(), sent.bytesBeyondImage()) + ".";
  lastFirmware_ = run->firmware;
  run_ = std::move(run);
  return true;
}

void RunTiles::stop() {
  if (!run_) return;
  run_->line->stop();
  message_ = "Stopping every port...";
}

bool RunTiles::repeatFailed() {
  if (!canRepeat() || !lastFirmware_) return false;
  const std::vector<int> ports = notComplete_;
  for (int port : ports) {
    if (std::none_of(tiles_.begin(), tiles_.end(), [port](const Tile& t) { return t.port == port; })) return false;
  }
  // The ports of one run carry one firmware: the copy the last run sent, whatever the file is now.
  const std::shared_ptr<const FirmwareSnapshot> firmware = lastFirmware_;
  if (const std::string failure = reports_.ready(); !failure.empty()) {
    message_ = failure;
    return false;
  }
  if (!startPorts(ports, firmware)) return false;
  message_ = "Repeat failed sends " + firmware->file() + " (SHA-256 " + firmware->inputSha256().substr(0, 16) +
             "...) as the last run did.";
  return true;
}

bool RunTiles::poll() {
  if (!run_) return false;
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
  if (run.line->ended()) endRun();
  return tiles_ != before || message_ != messageBefore;
}

void RunTiles::endRun() {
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

std::string RunTiles::summary() const {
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
  if (!run_) return 0;
  return static_cast<int>(
      std::count_if(tiles_.begin(), tiles_.end(), [](const Tile& t) { return Uploading(t.state); }));
}

void RunTiles::finish() {
  stop();
  while (run_) {
    run_->line->take(std::chrono::milliseconds(50), run_->views, run_->messages);
    poll();
  }
}

}  // namespace qrv::ui::line
