/*
 * Holds the values each choice offers and turns the settings into key=value lines and back.
 * ReadLineSettings lays a file's lines over the values already in the struct, and LineSettingsText
 * writes the whole struct out again. Both spell the same keys and the same value words, so a key
 * added or renamed in one has to change in the other, or the choice is lost at the next start.
 */
#include "ui/shared/LineSettings.h"

#include "line/Headless.h"
#include "settings/SettingsFile.h"

namespace qrv::ui::line {

std::string FileTypesName() { return "Firmware files"; }

std::vector<std::string> FilePatterns() { return {"*.hex", "*.h86", "*.mcs", "*.bin", "*.fwb"}; }

const std::vector<int>& GiveUpChoices() {
  // A whole flash takes minutes at 38400 and twice as long at 19200: the long choices leave a
  // slow line time to finish; the short ones are for small firmware, so that one silent modem
  // does not hold a batch that the others finished long ago.
  static const std::vector<int> choices = {0, 2, 5, 10, 15, 20, 30, 45, 60, 90, 120};
  return choices;
}

std::string GiveUpText(int minutes) {
  return minutes == 0 ? "off" : std::to_string(minutes) + " min";
}

const std::vector<int>& Gaps() {
  static const std::vector<int> gaps = {0, 5, 10, 20, 30, 40, 50};
  return gaps;
}

// Compares as text, so nothing is parsed and odd input cannot throw: from Gaps() "20" gives 20,
// while "020", "25" and an empty text give 0. Both lists contain 0, so the fallback is itself an
// offered value.
int OneOffered(const std::vector<int>& offered, const std::string& text) {
  for (int value : offered) {
    if (text == std::to_string(value)) return value;
  }
  return 0;
}

bool LineSettings::canSetGap() const { return pacing == Pace::Request; }

void ReadLineSettings(const std::string& path, LineSettings& settings) {
  ReadSettingsLines(path, {}, [&](const std::string& line) {
    // Only the first "=" divides the line, so a path may contain one: "file=/a=b.hex" gives the
    // key "file" and the value "/a=b.hex".
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return true;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // An empty folder is skipped, which keeps the one the caller set beforehand. Other keys take
    // what they find, an unknown value falling to a default: "baud=9600" gives 38400.
    if (key == "file") settings.file = value;
    else if (key == "folder" && !value.empty()) settings.folder = value;
    else if (key == "type") settings.type = value == "1" ? 1 : 0;
    else if (key == "baud") settings.baud = value == "19200" ? 19200 : 38400;
    else if (key == "capture") settings.capture = value == "1";
    else if (key == "pacing") settings.pacing = PaceNamed(value).value_or(Pace::Request);
    else if (key == "gap") settings.gap = OneOffered(Gaps(), value);
    else if (key == "ports") settings.ports = value;
    else if (key == "giveup") settings.giveUpMinutes = OneOffered(GiveUpChoices(), value);
    else if (key == "station") settings.station = value;
    else if (key == "reports") settings.reports = value;
    else if (key == "unitrequired") settings.unitRequired = value == "1";
    else if (key == "mode") settings.mode = value == "station" ? LineMode::Station : LineMode::Batch;
    else if (key == "armonreturn") settings.armOnReturn = value == "1";
    return true;
  });
}

std::string LineSettingsText(const LineSettings& settings) {
  return "file=" + settings.file + "\r\nfolder=" + settings.folder + "\r\ntype=" + std::to_string(settings.type) +
         "\r\nbaud=" + std::to_string(settings.baud) + "\r\ncapture=" + (settings.capture ? "1" : "0") +
         "\r\npacing=" + PaceName(settings.pacing) + "\r\ngap=" + std::to_string(settings.gap) +
         "\r\nports=" + settings.ports + "\r\nstation=" + settings.station + "\r\nreports=" + settings.reports +
         "\r\ngiveup=" + std::to_string(settings.giveUpMinutes) +
         "\r\nunitrequired=" + (settings.unitRequired ? "1" : "0") +
         "\r\nmode=" + (settings.mode == LineMode::Station ? "station" : "batch") +
         "\r\narmonreturn=" + (settings.armOnReturn ? "1" : "0");
}

}  // namespace qrv::ui::line
