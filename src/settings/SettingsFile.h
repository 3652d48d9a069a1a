#pragma once
// The settings files are small 8-bit text files of lines ended by CR LF.
// Failures: shown once through SettingsReport with the system's text, never thrown. The program
// starts, or the file chooser's OK stands, all the same.
#include <functional>
#include <string>

namespace qrv {

// Shows a failure to the operator (a message box in the window, standard error on the
// command line).
using SettingsReport = std::function<void(const std::string& text)>;

// Hands the lines of the file at path to onLine in turn until it returns false or the text
// ends. A failure is reported; what onLine took before it stands.
void ReadSettingsLines(const std::string& path, const SettingsReport& report,
                       const std::function<bool(const std::string& line)>& onLine);

// Creates or empties the file at path and writes line and CR LF into it.
void WriteSettingsLine(const std::string& path, const std::string& line, const SettingsReport& report);

}  // namespace qrv
