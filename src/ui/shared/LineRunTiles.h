#pragma once
// The production line window's run and its tiles: Start, Stop and Repeat failed over the line's
// run (src/line), one tile per chosen port, the summary line and the report of every run. It
// reads the window's settings and reports folder when a run starts and writes the window's
// message line; LineWindowCore owns all three.
// Failures: what cannot be done gives false and says why on the message line; a report or ledger
// line that cannot be written is said there and in the error box too.
//
// In station mode Start starts a station instead of a batch: each chosen port waits for evidence
// of a new unit in its fixture (a unit given to it; with Arm on device return, its device going
// away and coming back), then runs a run of its own (its own report, its ledger line), and is
// then held: a flashed modem left in its fixture reboots and answers READY again, which starts
// nothing. Only the next evidence does.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/shared/Layout.h"
#include "ui/shared/LinePortChoices.h"

namespace qrv {
class FileError;
class FirmwareSnapshot;
struct LedgerLine;
struct RunPlan;
}

namespace qrv::ui::line {

struct LineSettings;
class ReportsFolder;

// How a tile's port stands. Colour and words say the same, for operators who cannot tell the
// colours apart; the words of an ended port are those of the report's outcome.
enum class TileState { Waiting, Opening, Running, Complete, Failed, TimedOut, ConnectionLost, NotOpened, Interrupted };
// "waiting", "opening", "running", "complete", "failed", "timed out", "connection lost",
// "not opened", "interrupted"
const char* TileStateText(TileState state);
// The tile's background.
layout::Rgb TileColour(TileState state);

// What a station's port waits for, or that it is held: its modem flashed, it waits for the next
// one and READY from the modem left in the fixture does not start it. None in batch mode.
enum class StationCue { None, WaitingForUnit, WaitingForModem, RemoveModem };
// "waiting for a unit", "waiting for a modem", "remove the modem"; empty for None.
const char* StationCueText(StationCue cue);

// The time left as a tile and the summary line say it: "4 min left", "< 1 min left" (under a
// minute); empty for none.
std::string TimeLeftText(int seconds);

// One port's time left, from the port's own pace once it has one: the time from the first poll
// that saw a block sent to the last that saw the count grow, over the blocks sent in between, so
// that the handshake and the erase before the first block do not count, nor a wait for a block
// still on its way. Before that, the line time of the blocks at the baud rate.
class PortPace {
public:
  explicit PortPace(int baud) : baud_(baud) {}
  // The seconds the port's blocks still to send take, whole, rounded up, the port having sent
  // blocksSent of blockCount when polled at `now`; 0 with nothing left to send.
  int secondsLeft(int blocksSent, int blockCount, std::chrono::steady_clock::time_point now);

private:
  int baud_;
  std::optional<std::chrono::steady_clock::time_point> first_;  // the first poll with a block sent
  int firstBlocks_ = 0;
  std::chrono::steady_clock::time_point last_;  // the last poll that saw the count grow
  int lastBlocks_ = 0;
};

// What closing the window asks while ports still upload: "3 ports are still uploading. Stop them
// and close?", "1 port is still uploading. Stop it and close?".
std::string StillUploadingQuestion(int ports);

struct Tile {
  int port = 0;
  std::string device;  // what the number stands for ("/dev/pts/4", "\\.\COM3 USB Serial Port")
  TileState state = TileState::Waiting;
  int percent = 0;         // the gauge, whole percent rounded down
  bool gauge = false;      // the gauge shows (blocks are on their way or were sent)
  std::string blocks;      // "block 12 of 64"; empty before the transfer
  std::string lastText;    // what the port showed last (its outcome's text once it ended)
  std::string details;     // "resends 2   41 s"
  // A running port whose modem has said nothing for more than RunTiles::kNoReplySeconds: for how
  // many whole seconds; else 0.
  int silentSeconds = 0;
  // A running port's blocks still to send at its own pace (PortPace), in whole seconds rounded
  // up; 0 once it has nothing left to send, while it is being opened and once it has ended.
  int secondsLeft = 0;
  // The unit on the port: the one given for its next run, else the one its last run carried;
  // empty: none.
  std::string unit;
  bool selected = false;  // the tile the next unit number goes to
  // Station mode: what the port waits for (state Waiting), or RemoveModem for a held port (its
  // state the outcome of its last run).
  StationCue cue = StationCue::None;
  bool operator==(const Tile&) const = default;

  bool held() const { return cue == StationCue::RemoveModem; }

  std::string title() const { return PortHeading(port, {}); }  // "com3"
  // "com3  U-0001  /dev/pts/4": the port, its unit, its device.
  std::string heading() const { return PortHeading(port, unit.empty() ? device : unit + "  " + device); }
  std::string stateText() const { return TileStateText(state); }
  // The tile's state line: its words and the time left ("running, 4 min left"), or, for a modem
  // gone silent, "! no reply for 14 s" (the mark for whoever cannot tell the colours apart, and
  // a state the colour does not show). A station's port: "waiting for a unit", "waiting for a
  // modem", or held: the outcome's words ("not opened"), its cue on the line under the gauge.
  std::string stateLine() const;
  // The line under the gauge: the blocks ("block 12 of 64"), or, for a held port, "remove the
  // modem". Both lines stay whole in the narrowest tile.
  std::string blocksLine() const;
  layout::Rgb colour() const { return TileColour(state); }  // the tile's background
};

class RunTiles {
public:
  // A running port's modem silent for longer than this gets its tile's cue, the seconds
  // counting: READY, SEND and the erase replies come well within it.
  static constexpr int kNoReplySeconds = 10;
  // How often a station with Arm on device return looks at its waiting and held ports' devices:
  // soon enough for an operator who plugs a modem in, seldom enough to cost nothing.
  static constexpr int kDeviceLookMilliseconds = 500;

  struct Hooks {
    std::string deviceDirectory;  // where port N is looked for, ending in a separator; empty: the program's own
    std::function<void(const std::string& text)> errorBox;  // a report that cannot be written
    std::chrono::milliseconds giveUpMinute;                   // how long one minute of "Give up after" lasts
    // Asks the operator a question whose safe answer is No; true for Yes. Empty: No.
    std::function<bool(const std::string& text)> question{};
  };

  RunTiles(Hooks hooks, const LineSettings& settings, const ReportsFolder& reports, std::string& message);
  // Stops a run still going (the report is written) and waits for its ports.
  ~RunTiles();
  RunTiles(const RunTiles&) = delete;
  RunTiles& operator=(const RunTiles&) = delete;

  // Converts the file once and starts every chosen port of ports; false (nothing started) with
  // the message saying why: no file, no port, a file that cannot be converted, too many ports.
  // A unit without which a port must not start (the "Unit required" choice) is refused here,
  // naming the ports; a port whose last run completed and has no new unit runs again only when
  // the operator says so, as does a unit the reports folder's ledgers have seen complete with this
  // firmware. Every run's ports append their lines to the station's ledger of the day as they end.
  bool start(const PortChoices& ports);
  // Every port stopped; the report is written when they have ended (poll()).
  void stop();
  // The ports of the last run that did not complete, again, with the very firmware that run sent
  // (a file changed or chosen since needs Start); false when there are none.
  bool repeatFailed();

  // The port alone stopped, its run going on for the others; false when it is not uploading.
  bool stopPort(int port);
  bool canStopPort(int port) const;

  // A batch's ports, or the station, still going.
  bool running() const { return !runs_.empty() || station_ != nullptr; }
  // The ports of the run still uploading as the tiles show them; 0 without a run.
  int portsRunning() const;
  // Every port stopped, then waits for them to end and ends the run as poll() does, its report
  // written.
  void finish();
  bool canRepeat() const;

  // Takes what the ports did, ends a run whose ports have all ended (its report written). True
  // when the tiles or the message changed.
  bool poll();

  // Enter in the Unit box: `text` becomes the unit of the selected tile's port, else of the first
  // waiting port (chosen, not uploading, with no unit yet) in number order; its tile shows it. A
  // unit given to a port that has one replaces it; the selection then goes. Empty text with a
  // tile selected takes that port's unit away. False, with the message saying why, when no port
  // takes it: not a unit number, the unit on another port already, the port uploading, no port
  // waiting. A station's port that is held takes a unit only when no port waits, the one held
  // longest first: its modem is the one just flashed, perhaps still in its fixture.
  bool giveUnit(const std::string& text, const PortChoices& ports);
  // The tile of `port` selected (0 or a port without a tile: none); selecting the selected tile
  // again takes the selection away.
  void select(int port);
  int selected() const { return selected_; }
  // The keyboard's way to a tile: the next (step 1) or the one before (-1) of the selected one;
  // from none, the first or the last; past either end, none.
  void selectStep(int step);
  // The unit `port` will carry when it starts; empty: none.
  std::string unitOf(int port) const;

  const std::vector<Tile>& tiles() const { return tiles_; }
  // "3 complete, 1 failed, 4 running, 4 min left" (the counts that are not 0, then the time left;
  // "No run yet" before the first).
  std::string summary() const;
  // The longest time left of the ports still running (Tile::secondsLeft); 0 when none is.
  int secondsLeft() const;
  // The last report written; empty before the first.
  const std::string& lastReport() const { return lastReport_; }
  // The station's day from its ledger of the day (station mode's summary): the runs that
  // completed, and the others.
  int dayComplete() const { return dayComplete_; }
  int dayFailed() const { return dayFailed_; }
  // Counts the day again from the station's ledger of today in the reports folder (a new window,
  // another folder chosen); poll() does when the day changes.
  void readDay();

private:
  struct Run;
  struct Place;
  struct Station;
  bool stationMode() const;
  // Why the ports cannot start (said in the message), or false.
  bool startRefused(const std::vector<int>& ports);
  // The file converted and taken for the run; none, with the message saying why.
  std::shared_ptr<const FirmwareSnapshot> firmwareOf(const std::string& file);
  void setTiles(const std::vector<int>& ports, const PortChoices& choices, const std::map<int, std::string>& units);
  bool startStation(const PortChoices& choices);
  // A unit the ledgers have complete with the station's firmware is flashed again only when the
  // operator says so; false with the message saying so.
  bool flashAgainAllowed(int port, const std::string& unit);
  std::string deviceDirectory() const;
  // Starts a station's port that has its evidence and what else it needs, else shows what it waits for.
  void lookAt(Place& place);
  void startStationPort(Place& place);
  // The station's devices looked at (Arm on device return), then every port as lookAt() does.
  void lookAtStation();
  Run* runOf(int port, std::size_t& index) const;
  // Takes what the run's ports did into their tiles; true when every port has ended.
  bool pollRun(Run& run);
  void sayLedgerFailure(Run& run);
  void endRun(std::size_t index);
  // The run of ports sending `file`, as the window's settings choose it.
  RunPlan planOf(const std::vector<int>& ports, const std::string& file) const;
  // Starts the ports with `units`; the ledgers' earlier flashes of a unit are asked about first,
  // but for the ports of `asked` (their flashing again was asked about already).
  bool startPorts(const std::vector<int>& ports, std::shared_ptr<const FirmwareSnapshot> firmware,
                  std::map<int, std::string> units, const std::set<int>& asked);
  // The units of the ports, refused with the message when the settings want a unit and a port
  // has none.
  bool unitsFor(const std::vector<int>& ports, std::map<int, std::string>& units);
  bool askedAboutFlashedUnits(const std::map<int, std::string>& units, const std::set<int>& asked,
                              const std::string& fileSha256);
  // The one question for a unit flashed with this firmware already, batch and station alike; No
  // leaves the message "<refused><when and where> (<where>)." and false.
  bool flashAgainAnswered(const LedgerLine& flashed, const char* refused, const std::string& where);
  void ledgersUnreadable(const FileError& e);
  Tile* tileOf(int port);

  Hooks hooks_;
  const LineSettings& settings_;
  const ReportsFolder& reports_;
  std::string& message_;
  std::vector<Tile> tiles_;
  std::string lastReport_;
  std::vector<int> notComplete_;  // of the last run that ended
  std::shared_ptr<const FirmwareSnapshot> lastFirmware_;  // what the last run sent, for a repeat
  // A batch's one run; a station's, one for each port uploading.
  std::vector<std::unique_ptr<Run>> runs_;
  std::unique_ptr<Station> station_;
  // The unit each port carries until its run completes (a new one given replaces it).
  std::map<int, std::string> units_;
  // The ports whose last run completed and that have been given no new unit since.
  std::set<int> justCompleted_;
  int selected_ = 0;
  int dayComplete_ = 0;
  int dayFailed_ = 0;
  std::string dayLedger_;  // the name of the ledger the day was counted from
};

}  // namespace qrv::ui::line
