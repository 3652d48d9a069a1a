#include "SettingsFile.h"

#include "platform/FileError.h"
#include "platform/TextReader.h"
#include "platform/WholeFile.h"

namespace qrv {

namespace {
void Report(const SettingsReport& report, const FileError& error) {
  if (report) report(error.text());
}
}  // namespace

void ReadSettingsLines(const std::string& path, const SettingsReport& report,
                       const std::function<bool(const std::string& line)>& onLine) {
  try {
    TextReader reader;
    reader.open(path);
    std::string line;
    while (reader.readLine(line) && onLine(line)) {
    }
    reader.close();
  } catch (const FileError& error) {
    Report(report, error);
  }
}

void WriteSettingsLine(const std::string& path, const std::string& line, const SettingsReport& report) {
  try {
    // Replaced whole: another program (a second window starting) reading it meanwhile finds
    // the old settings or the new ones, never an empty file.
    WriteWhole(path, line + "\r\n");
  } catch (const FileError& error) {
    Report(report, error);
  }
}

}  // namespace qrv
