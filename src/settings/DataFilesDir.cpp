#include "DataFilesDir.h"

#include <utility>

#include "platform/Paths.h"
#include "settings/DriveC.h"

namespace qrv {

namespace {
const char* const kDriveRoot = "C:\\";
const char* const kFileName = "C:\\RUVadozi.set";

// A name on drive C always maps.
std::string OnDriveC(const char* dosName) { return DosToLinux(dosName).value_or(HomeDir()); }
}  // namespace

DataFilesDir::DataFilesDir(SettingsReport report) : report_(std::move(report)) {}

std::string DataFilesDir::ReadDataFilesDir() {
  const std::string home = OnDriveC(kDriveRoot);
  const std::string file = OnDriveC(kFileName);
  if (!FileExists(file)) return home;
  std::string stored;
  ReadSettingsLines(file, report_, [&](const std::string& line) {
    stored = line;
    return false;  // only the first line counts
  });
  if (stored.empty() || (stored[0] != 'C' && stored[0] != 'c')) return home;
  const auto dir = DosToLinux(stored);
  return dir && DirectoryExists(*dir) ? *dir : home;
}

void DataFilesDir::SaveDataFilesDir(const std::string& linuxDir) {
  WriteSettingsLine(OnDriveC(kFileName), AsciiUpper(LinuxToDos(linuxDir).value_or(kDriveRoot)), report_);
}

}  // namespace qrv
