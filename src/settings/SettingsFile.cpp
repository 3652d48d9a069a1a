#include "SettingsFile.h"

#include "platform/BinaryFile.h"
#include "platform/FileError.h"
#include "platform/TextReader.h"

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
    BinaryFile file;
    file.open(path, BinaryFile::Mode::CreateReadWrite);
    const std::string text = line + "\r\n";
    file.write(text.data(), text.size());
    file.close();
  } catch (const FileError& error) {
    Report(report, error);
  }
}

}  // namespace qrv
