#pragma once
// The production line window's settings: the operator's choices as lineUP.txt keeps them
// between runs, and the values each choice offers. Plain values; the window's core says when
// they change and has them written (LineSettingsSaver.h).
// Failures: none. Of a file that cannot be read, what was read stands; a value not offered is
// taken as the default.
#include <string>
#include <vector>

namespace qrv {
enum class Pace;
}

namespace qrv::ui::line {

// The file types the program takes, for the file dialog's filter.
std::string FileTypesName();              // "Firmware files"
std::vector<std::string> FilePatterns();  // "*.hex", "*.h86", "*.mcs", "*.bin", "*.fwb"
// "Give up after": every run ends its ports still running then as "timed out"
// (fwbtool upload --give-up-after). Minutes, 0 for off.
const std::vector<int>& GiveUpChoices();  // off, then 2 to 120 minutes
std::string GiveUpText(int minutes);      // "off", "30 min"
// With request pacing, the milliseconds each block waits after its request.
const std::vector<int>& Gaps();  // 0, 5, 10, 20, 30, 40, 50
// A number as lineUP.txt (or a front end) names it: one of those offered, else 0 (off, no gap).
int OneOffered(const std::vector<int>& offered, const std::string& text);

// How the window runs its ports: all chosen ports together (a batch), or each port on its own
// when a new unit is in its fixture (a station).
enum class LineMode { Batch, Station };

struct LineSettings {
  std::string file;
  std::string folder;  // where the file dialog opens: the last chosen file's folder
  int type = 0;        // 0 "M+C", 1 "BULK"
  int baud = 38400;    // 19200 or 38400
  bool capture = false;
  Pace pacing{};  // request, the first
  int gap = 0;    // one of Gaps()
  int giveUpMinutes = 0;  // one of GiveUpChoices()
  // The station the reports name (set in the file by hand, kept as it is); empty or not
  // printable: the host name.
  std::string station;
  std::string reports;  // the reports folder chosen; empty for the default
  std::string ports;    // the chosen ports as a range ("1-8,12")
  // "Unit required": a port without a unit does not start.
  bool unitRequired = false;
  LineMode mode = LineMode::Batch;
  // "Arm on device return", station mode: a port's device going away and coming back (an adapter
  // that goes with the modem) is a new unit in its fixture.
  bool armOnReturn = false;

  // The gap is for request pacing only; the ticks decide when a block leaves otherwise.
  bool canSetGap() const;
};

// What the file at path holds, over the values settings has; a line without "=" or a key it
// does not know changes nothing. A missing file leaves settings as they are.
void ReadLineSettings(const std::string& path, LineSettings& settings);
// What the file keeps of settings: its whole text, each line ended by CR LF but the last (the
// settings file's writer ends it).
std::string LineSettingsText(const LineSettings& settings);

}  // namespace qrv::ui::line
