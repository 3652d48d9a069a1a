#pragma once
// What the production line window does free of any toolkit, the same under Qt and Win32: the
// operator's choices (firmware file, upload type, baud rate, ports, capture, reports folder)
// remembered between runs, Start / Stop / Repeat failed over the line's run (src/line), one
// tile per chosen port, the summary line and the report of every run. A front end builds the
// controls of LineWindow() and the tiles of LineLayout.h, calls poll() from a timer every
// kPollMilliseconds and, whenever it returns true, copies ports(), tiles(), summary(),
// message() and the buttons' enabled states into its widgets. Everything runs on the front
// end's thread; the ports run on threads of their own inside the line's run.
//
// The work is done by its pieces: the settings (LineSettings.h), the port choices
// (LinePortChoices.h), the reports folder (LineReportsFolder.h) and the run with its tiles
// (LineRunTiles.h); this class holds them and the window's message line, and has lineUP.txt
// written at each change of a choice, on a thread of its own (LineSettingsSaver.h): a click
// never waits for the disk, and the window's last choice is written before the core goes.
// Failures: as its pieces say: false with message() saying why; lineUP.txt that cannot be
// written is said on the message line, a report or ledger line in the error box too.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/shared/LinePortChoices.h"
#include "ui/shared/LineReportsFolder.h"
#include "ui/shared/LineRunTiles.h"
#include "ui/shared/LineSettings.h"
#include "ui/shared/LineSettingsSaver.h"

namespace qrv::ui::line {

class LineWindowCore {
public:
  static constexpr int kPollMilliseconds = 100;
  // How often poll() reads the system's ports again, so that the list follows adapters and
  // simulators coming and going; a few stat calls, cheap enough to do on a clock.
  static constexpr int kPortsMilliseconds = 2000;
  // A running port's modem silent for longer than this gets its tile's cue, the seconds
  // counting: READY, SEND and the erase replies come well within it.
  static constexpr int kNoReplySeconds = RunTiles::kNoReplySeconds;
  // How often a station with Arm on device return looks at its waiting and held ports' devices.
  static constexpr int kDeviceLookMilliseconds = RunTiles::kDeviceLookMilliseconds;

  struct Hooks {
    // Where port N is looked for (Linux: <dir>/comN links); empty: the program's own.
    std::string deviceDirectory;
    // The file that keeps the operator's choices; empty: lineUP.txt where the program keeps
    // its files (the per-user folder for an installed program).
    std::string settingsFile;
    // Where the reports (and the capture files) go unless the operator chose another folder;
    // empty: reports/ where the program keeps its files.
    std::string reportsFolder;
    // Shows an error in a modal box (a report that cannot be written, ...).
    std::function<void(const std::string& text)> errorBox;
    // Asks a question in a modal box whose default is No ("Flash the 4 modems just completed
    // again?"); true for Yes. Empty: every answer is No.
    std::function<bool(const std::string& text)> question{};
    // How long one minute of "Give up after" lasts; tests shorten it.
    std::chrono::milliseconds giveUpMinute = std::chrono::minutes(1);
  };

  explicit LineWindowCore(Hooks hooks);
  // Stops a run still going (the report is written), waits for its ports and for the choices
  // to be written.
  ~LineWindowCore();
  LineWindowCore(const LineWindowCore&) = delete;
  LineWindowCore& operator=(const LineWindowCore&) = delete;

  // --- The operator's choices; each is remembered at once, and written to lineUP.txt soon
  // after. One that cannot be written is said on the message line (poll()).
  const std::string& file() const { return settings_.file; }
  void setFile(const std::string& path);
  // Where the file dialog opens: the last chosen file's folder, else the user's home.
  const std::string& fileFolder() const { return settings_.folder; }
  // The file dialog's filter: FileTypesName() and FilePatterns() of LineSettings.h.
  int type() const { return settings_.type; }          // 0 "M+C", 1 "BULK"
  void setType(int type);
  int baud() const { return settings_.baud; }          // 19200 or 38400
  void setBaud(int baud);
  bool capture() const { return settings_.capture; }   // a capture file per port
  void setCapture(bool on);
  // "Give up after": one of GiveUpChoices() (LineSettings.h), else off.
  int giveUpMinutes() const { return settings_.giveUpMinutes; }
  void setGiveUpMinutes(int minutes);
  // The "Reports folder": where the reports and the capture files of the runs go, as the
  // operator chose it, else the default (hooks.reportsFolder). The names of both carry the
  // station's name, so that several stations can share one folder (a network share).
  const std::string& reportsFolder() const { return reports_.folder(); }
  const std::string& defaultReportsFolder() const { return reports_.defaultFolder(); }
  // Empty, or the default itself: the default, which is made when missing. A folder chosen is
  // never made: one that is missing (a share not connected) or cannot be written is said at
  // Start, and nothing starts.
  void setReportsFolder(const std::string& folder);
  // How the ports pace their dialogue: 0 "request" (each step as soon as the modem's reply is
  // there, a block in one write), 1 "ticks" (the desktop window's ticks and one-byte writes).
  int pacing() const;
  void setPacing(int pacing);
  // With request pacing, the milliseconds each block waits after its request: the nearest of
  // Gaps() (LineSettings.h).
  int gap() const { return settings_.gap; }
  void setGap(int ms);
  // The gap is for request pacing only; the ticks decide when a block leaves otherwise.
  bool canSetGap() const { return settings_.canSetGap(); }
  // "Unit required": Start refuses a port without a unit, naming the ports.
  bool unitRequired() const { return settings_.unitRequired; }
  void setUnitRequired(bool on);

  // --- "Work mode": CmbMode's index, 0 batch (the chosen ports run together at Start), 1 station
  // (Start starts the station: each chosen port runs on its own when a new unit is in its
  // fixture, then is held). Not changed while a run or the station goes (canSetMode()).
  int mode() const { return settings_.mode == LineMode::Station ? 1 : 0; }
  void setMode(int mode);
  bool stationMode() const { return settings_.mode == LineMode::Station; }
  bool canSetMode() const { return !running(); }
  // "Arm on device return": a station's port whose device goes away and comes back (an adapter
  // that goes with the modem) is armed as by a unit given to it. The box is enabled in station
  // mode only.
  bool armOnReturn() const { return settings_.armOnReturn; }
  void setArmOnReturn(bool on);
  bool canSetArmOnReturn() const { return stationMode(); }
  // In station mode the Unit box keeps the keyboard focus, so that a scanner's keystrokes land
  // there: the front end puts it there on entering the mode, at Start, and after a click on a
  // tile or a button.
  bool unitBoxKeepsFocus() const { return stationMode(); }

  // --- Units: the numbers on the modems' labels, which a barcode reader types into the Unit box.
  // Enter there: the unit of the selected tile's port, else of the first waiting port without
  // one in number order (before Start: the chosen ports); false with message() saying why not
  // (RunTiles::giveUnit). A port keeps its unit until its run completes.
  // In station mode the unit arms its port (the selected tile's, else the first waiting one without
  // a unit in number order, else the one held longest: a held port's modem is the one just
  // flashed): it uploads at once, or once its device is back with Arm on device return. A unit
  // the ledgers have complete with the station's firmware is asked about first (hooks.question);
  // No leaves the port waiting, and this returns false.
  bool giveUnit(const std::string& text) { return run_.giveUnit(text, ports_); }
  // A click on a tile (or the keyboard's choice of one): the next unit goes to its port; the
  // selected tile again: none selected.
  void selectTile(int port) { run_.select(port); }
  int selectedTile() const { return run_.selected(); }
  // Up and Down in the Unit box: the tile after (1) or before (-1) the selected one.
  void selectTileStep(int step) { run_.selectStep(step); }
  // The unit `port` carries into its next run; empty: none.
  std::string unitOf(int port) const { return run_.unitOf(port); }

  // Every port the system has, then any chosen one it lacks; in the order of their numbers.
  const std::vector<PortChoice>& ports() const { return ports_.ports(); }
  // Looks at the system's ports again (poll() does every kPortsMilliseconds; Start does); the
  // choice stays as it is. True when the list changed.
  bool refreshPorts();
  void choose(int port, bool chosen);
  void chooseAll(bool chosen);  // every present port
  bool allChosen() const { return ports_.allChosen(); }
  std::vector<int> chosenPorts() const { return ports_.chosen(); }
  // The chosen ports as the range box shows them ("1-8,12").
  std::string rangeText() const { return ports_.rangeText(); }
  // Takes "1-8,12" as the choice; false with message() saying why, the choice unchanged. The
  // range as it stands changes nothing, the message line included.
  bool setRange(const std::string& text);

  // --- Commands.
  // Converts the file once and starts every chosen port; false (nothing started) with
  // message() saying why: no file, no port, a file that cannot be converted, too many ports, a
  // port without a unit when one is required, a question (hooks.question) answered No: the
  // modems of the last run that completed again, a unit the ledgers of the reports folder have
  // complete with this firmware already. Each port's end adds its line to the station's ledger
  // ("ledger-<station>-<day>.csv" in the reports folder), on the port's own thread.
  // In station mode: converts the file once and starts the station, every chosen port's tile
  // waiting for its unit (or its modem); each port then runs on its own when armed, and is held
  // after (RunTiles.h). Nothing is asked here but about the units given before Start.
  bool start();
  // Every port stopped; the report is written when they have ended (poll()). In station mode the
  // station stops: its running ports are stopped, their reports and ledger lines written.
  void stop() { run_.stop(); }
  // "Stop this port": the selected tile's port stopped alone, in either mode (its tile then
  // shows "interrupted"; a station's port is held). False when no tile is selected or its port
  // is not uploading.
  bool stopSelectedPort() { return run_.stopPort(run_.selected()); }
  bool stopPort(int port) { return run_.stopPort(port); }
  bool canStopPort() const { return run_.canStopPort(run_.selected()); }
  // The ports of the last run that did not complete, again, with the very firmware that run sent
  // (a file changed or chosen since needs Start); false when there are none.
  bool repeatFailed() { return run_.repeatFailed(); }

  bool running() const { return run_.running(); }
  // The ports of the run still uploading as the tiles show them; 0 without a run.
  int portsRunning() const { return run_.portsRunning(); }
  // For a window that goes (closed, the session's end, a stop signal): every port stopped, then
  // waits for them to end and ends the run as poll() does, its report written; and waits for the
  // choices to be written, for a process that may be ended as soon as this returns.
  void finish();
  bool canStart() const { return !running(); }
  bool canStop() const { return running(); }
  bool canRepeat() const { return run_.canRepeat(); }

  // The front end's timer: takes what the ports did, ends a run whose ports have all ended
  // (its report written), reads the system's ports again when it is time, says a settings file
  // that could not be written. True when anything the window shows changed.
  bool poll();

  // --- What the window shows.
  const std::vector<Tile>& tiles() const { return run_.tiles(); }
  // "3 complete, 1 failed, 4 running, 4 min left" (the counts that are not 0, then the time
  // left; "No run yet" before the first). In station mode the day at this station, from its
  // ledger of the day, so that a new window keeps it: "Today: 12 complete, 1 failed, 2 running,
  // 4 min left" (failed: every run that did not complete).
  std::string summary() const { return run_.summary(); }
  // The station's day, as the summary counts it.
  int dayComplete() const { return run_.dayComplete(); }
  int dayFailed() const { return run_.dayFailed(); }
  // The longest time left of the ports still running, in seconds (Tile::secondsLeft); 0 when
  // none is.
  int secondsLeft() const { return run_.secondsLeft(); }
  // The one line under the buttons: why Start was refused, the conversion's progress, where
  // the last report was written.
  const std::string& message() const { return message_; }
  // The last report written; empty before the first.
  const std::string& lastReport() const { return run_.lastReport(); }
  // "Open reports folder": the default folder made when missing, then the reports folder
  // handed to `open` (the desktop's file manager, true when it took it); false with message()
  // saying why not.
  bool openReportsFolder(const std::function<bool(const std::string& folder)>& open);

private:
  // The choices into lineUP.txt, soon.
  void remember();

  std::string settingsFile_;
  LineSettings settings_;
  PortChoices ports_;
  ReportsFolder reports_;
  std::string message_;
  SettingsSaver saver_;
  RunTiles run_;  // last: it reads the others
};

}  // namespace qrv::ui::line
