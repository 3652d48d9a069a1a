/*
 * Carries the port list's selection from one run to the next through a small text file.
 * ReadCommsSettings fills in the selection and remembers its port text, and SaveCommsSettings
 * compares against that text to decide whether to write, so the read has to come first.
 */
#include "CommsSettings.h"

#include <algorithm>
#include <utility>

#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv {

namespace {
const char* const kFileName = "commsUP.txt";
const char* const kStartBaud = "38400";
}  // namespace

const std::vector<std::string>& CommPortItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> ports;
    for (int port = 1; port <= 19; ++port) ports.push_back(std::to_string(port));
    return ports;
  }();
  return items;
}

const std::vector<std::string>& BaudRateItems() {
  static const std::vector<std::string> items{"19200", "38400"};
  return items;
}

CommsSettings::CommsSettings(std::string programDir, SettingsReport report, std::function<void()> makeDir)
    : programDir_(std::move(programDir)), report_(std::move(report)), makeDir_(std::move(makeDir)) {}

std::string CommsSettings::path() const { return ResolveCaseBlind(programDir_ + kFileName); }

CommsSelection CommsSettings::ReadCommsSettings(const std::vector<std::string>& morePorts) {
  // These defaults stand when the file is missing or yields no line.
  CommsSelection selection{CommPortItems().front(), kStartBaud};
  const std::string file = path();
  if (FileExists(file)) {
    const auto& ports = CommPortItems();
    ReadSettingsLines(file, report_, [&](const std::string& line) {
      // A port above 19 that is present is taken whole; otherwise only the first character
      // names the port. The rest of the line, baud included, is not used.
      const std::string whole = line.substr(0, line.find(','));
      // Tested before the one-character rule: with "23" in morePorts the line "23,38400" selects
      // "23", without it the same line selects "2".
      if (std::find(morePorts.begin(), morePorts.end(), whole) != morePorts.end()) {
        selection.commPortText = whole;
        selection.baudRateText = kStartBaud;
        return true;
      }
      // An empty line gives an empty text here, which is not listed, so it clears what an earlier
      // line selected.
      std::string port = line.substr(0, 1);
      const bool listed = std::find(ports.begin(), ports.end(), port) != ports.end();
      selection.commPortText = listed ? std::move(port) : std::string();
      selection.baudRateText = kStartBaud;
      // Reading goes on, so a later line can replace this selection.
      return true;
    });
  }
  loadedCommPort_ = selection.commPortText;
  return selection;
}

void CommsSettings::SaveCommsSettings(const std::string& commPortText, const std::string& baudRateText) {
  if (commPortText == loadedCommPort_) return;
  // The directory has to exist before the write; if making it fails, the save ends here and the
  // error goes no further than the report.
  if (makeDir_) {
    try {
      makeDir_();
    } catch (const FileError& error) {
      if (report_) report_(error.text());
      return;
    }
  }
  WriteSettingsLine(path(), commPortText + "," + baudRateText, report_);
}

}  // namespace qrv
