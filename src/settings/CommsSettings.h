#pragma once
// The comms settings file "commsUP.txt" in the program's directory: the port last opened, for
// the port list's selection at the next start.
// Failures: shown once through SettingsReport with the system's text, never thrown; what was read
// stands.
#include <functional>
#include <string>
#include <vector>

#include "sequencer/SequencerHooks.h"
#include "settings/SettingsFile.h"

namespace qrv {

// The items of the main window's port list ("1" to "19") and baud list.
const std::vector<std::string>& CommPortItems();
const std::vector<std::string>& BaudRateItems();

// The selections of the port and baud lists.
struct CommsSelection {
  std::string commPortText;  // one of CommPortItems(); empty when no port is selected
  std::string baudRateText;  // one of BaudRateItems()
  bool operator==(const CommsSelection&) const = default;
};

class CommsSettings final : public CommsSettingsStore {
public:
  // programDir ends in '/'. report shows a file that cannot be read or written. makeDir, when
  // given, makes programDir exist before the file is written: the user's data directory is made
  // on first use. It raises FileError.
  CommsSettings(std::string programDir, SettingsReport report, std::function<void()> makeDir = {});

  // Once, at start-up: port "1" and baud "38400" first. Then each line of the file in turn
  // selects the port named by its first character alone, or none when no item has that text.
  // So the last line decides, and a stored "12" comes back as "1". The baud always starts at
  // "38400".
  // Sets LoadedCommPort. A file that cannot be read is reported; what was read stands.
  // morePorts are the list's items after "19" (ports above 19 present on this computer): a
  // line whose port, up to its comma, is one of them selects it whole.
  CommsSelection ReadCommsSettings(const std::vector<std::string>& morePorts = {});

  // The port list's text right after ReadCommsSettings; empty when no port was selected.
  const std::string& LoadedCommPort() const noexcept { return loadedCommPort_; }

  // After a port has opened: writes "<port>,<baud>" CR LF when the port differs from
  // LoadedCommPort, which stays as it is. A failure is reported, never thrown, so the port's
  // opening completes.
  void SaveCommsSettings(const std::string& commPortText, const std::string& baudRateText) override;

private:
  std::string path() const;

  std::string programDir_;
  SettingsReport report_;
  std::function<void()> makeDir_;
  std::string loadedCommPort_;
};

}  // namespace qrv
