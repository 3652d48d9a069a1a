/*
 * Ties the operator's choices, the port list, the reports folder and the run together behind one
 * object. A setter changes its piece and then calls remember(), which hands the complete settings
 * text to the saver's thread. The run works on references to the settings, the reports folder and
 * the message line, so it sees changes without being told. What happens in the background reaches
 * the window through poll().
 */
#include "ui/shared/LineWindowCore.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "line/Headless.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"

namespace qrv::ui::line {

namespace {

std::string SettingsFile(const LineWindowCore::Hooks& hooks) {
  return hooks.settingsFile.empty() ? WritableFilesDir().dir + "lineUP.txt" : hooks.settingsFile;
}

std::string DefaultReportsFolder(const LineWindowCore::Hooks& hooks) {
  return hooks.reportsFolder.empty() ? WritableFilesDir().dir + "reports" : hooks.reportsFolder;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here: the saver
// needs settingsFile_, and the run binds to members declared before it. The hooks' functions are
// moved out only in the last initialiser, after the others have read hooks.
LineWindowCore::LineWindowCore(Hooks hooks)
    : settingsFile_(SettingsFile(hooks)),
      ports_(WithSeparator(hooks.deviceDirectory)),
      reports_(DefaultReportsFolder(hooks)),
      saver_(settingsFile_),
      run_({WithSeparator(hooks.deviceDirectory), std::move(hooks.errorBox), hooks.giveUpMinute,
            std::move(hooks.question)},
           settings_,
           reports_, message_) {
  settings_.folder = HomeDir();
  // Taken by the pieces themselves, so that reading the file writes nothing back: two windows
  // starting together must not rewrite each other's file with what it holds.
  ReadLineSettings(settingsFile_, settings_);
  if (!settings_.reports.empty()) reports_.choose(settings_.reports);
  // A range that is not one (edited by hand) leaves no port chosen.
  if (!settings_.ports.empty()) ports_.setRange(settings_.ports);
  // Comes after the reports folder has been chosen, because the day is counted from the ledger in
  // that folder.
  if (stationMode()) run_.readDay();
}

// Members go in reverse order: the run ends first, while the settings, reports folder and message
// it refers to still exist, then the saver writes its last text.
LineWindowCore::~LineWindowCore() = default;

// The ports and the reports folder live in their own objects, so they are copied into the settings
// before the text is made. The saver gets a finished text and its thread never touches settings_.
void LineWindowCore::remember() {
  settings_.ports = ports_.rangeText();
  settings_.reports = reports_.choice();
  saver_.save(LineSettingsText(settings_));
}

void LineWindowCore::setFile(const std::string& path) {
  settings_.file = path;
  const std::string folder = FolderOf(path);
  if (!folder.empty()) settings_.folder = folder;
  remember();
}

void LineWindowCore::setReportsFolder(const std::string& folder) {
  reports_.choose(folder);
  // The new folder can hold another ledger for today, so the counts are taken again after the
  // choice.
  if (stationMode()) run_.readDay();
  remember();
}

bool LineWindowCore::openReportsFolder(const std::function<bool(const std::string& folder)>& open) {
  if (const std::optional<std::string> failure = reports_.ready()) {
    message_ = *failure;
    return false;
  }
  if (!open(reports_.folder())) {
    message_ = "The reports folder cannot be opened: " + reports_.folder();
    return false;
  }
  return true;
}

void LineWindowCore::setType(int type) {
  settings_.type = type == 1 ? 1 : 0;
  remember();
}

void LineWindowCore::setBaud(int baud) {
  settings_.baud = baud == 19200 ? 19200 : 38400;
  remember();
}

void LineWindowCore::setUnitRequired(bool on) {
  settings_.unitRequired = on;
  remember();
}

void LineWindowCore::setMode(int mode) {
  // While a run or the station goes, the call changes nothing and leaves no message.
  if (!canSetMode()) return;
  settings_.mode = mode == 1 ? LineMode::Station : LineMode::Batch;
  if (stationMode()) run_.readDay();
  remember();
}

void LineWindowCore::setArmOnReturn(bool on) {
  settings_.armOnReturn = on;
  remember();
}

void LineWindowCore::setCapture(bool on) {
  settings_.capture = on;
  remember();
}

void LineWindowCore::setGiveUpMinutes(int minutes) {
  settings_.giveUpMinutes = OneOffered(GiveUpChoices(), std::to_string(minutes));
  remember();
}

int LineWindowCore::pacing() const { return settings_.pacing == Pace::Ticks ? 1 : 0; }

void LineWindowCore::setPacing(int pacing) {
  settings_.pacing = pacing == 1 ? Pace::Ticks : Pace::Request;
  remember();
}

void LineWindowCore::setGap(int ms) {
  // The nearest of the gaps offered, never beyond them.
  const std::vector<int>& gaps = Gaps();
  // On a tie min_element keeps the first, which is the smaller gap: 15 lies 5 from both 10 and 20
  // and gives 10. A value past the end gives the last, so 200 becomes 50.
  settings_.gap = *std::ranges::min_element(gaps, {}, [ms](int g) { return std::abs(g - ms); });
  remember();
}

bool LineWindowCore::refreshPorts() { return ports_.refresh(); }

void LineWindowCore::choose(int port, bool chosen) {
  ports_.choose(port, chosen);
  remember();
}

void LineWindowCore::chooseAll(bool chosen) {
  ports_.chooseAll(chosen);
  remember();
}

bool LineWindowCore::setRange(const std::string& text) {
  if (text == rangeText()) return true;
  if (const std::optional<std::string> refused = ports_.setRange(text)) {
    message_ = *refused;
    return false;
  }
  // A range that was accepted clears the message line, so an earlier refusal does not stay there.
  message_.clear();
  remember();
  return true;
}

bool LineWindowCore::start() {
  if (running()) return false;
  // An adapter plugged in since the list was read gets its device named on its tile.
  refreshPorts();
  return run_.start(ports_);
}

void LineWindowCore::finish() {
  run_.finish();
  saver_.flush();
}

bool LineWindowCore::poll() {
  // The time is tested first, so the system's ports are not read again at every tick of the timer.
  const bool portsChanged = std::chrono::steady_clock::now() - ports_.read() >=
                                std::chrono::milliseconds(kPortsMilliseconds) &&
                            refreshPorts();
  // Called in a statement of its own: inside the || below it would be skipped whenever the ports
  // had changed.
  const bool runChanged = run_.poll();
  // The choices hold for this window's runs all the same; the next window would not find them.
  const std::optional<std::string> failure = saver_.takeFailure();
  // takeFailure() hands a failure over once, so it is put on the message line now, over anything
  // run_.poll() has just written there.
  if (failure) {
    message_ = "The choices could not be saved in " + settingsFile_ + ": " + *failure +
               ". They hold until the window closes.";
  }
  return portsChanged || runChanged || failure.has_value();
}

}  // namespace qrv::ui::line
