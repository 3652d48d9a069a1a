/*
 * Remembers one directory between runs as a single DOS-form line, converting on the way in and out
 * so that callers handle Linux paths only. Nothing is held about which of the two possible files
 * is in use: each call decides that anew by whether the per-user one exists.
 */
#include "DataFilesDir.h"

#include <utility>

#include "platform/FileError.h"
#include "platform/Paths.h"
#include "platform/ProgramFiles.h"
#include "settings/DriveC.h"

namespace qrv {

namespace {
const char* const kDriveRoot = "C:\\";
const char* const kFileName = "C:\\RUVadozi.set";
const char* const kPerUserName = "RUVadozi.set";

// A name on drive C always maps.
std::string OnDriveC(const char* dosName) { return DosToLinux(dosName).value_or(HomeDir()); }
}  // namespace

DataFilesDir::DataFilesDir(SettingsReport report) : report_(std::move(report)) {}

std::string DataFilesDir::ReadDataFilesDir() {
  const std::string home = OnDriveC(kDriveRoot);
  const std::string perUser = PerUserFiles().dir + kPerUserName;
  // Existence alone decides: a per-user file with an unusable line leads to home, not to the other
  // file.
  const std::string file = FileExists(perUser) ? perUser : OnDriveC(kFileName);
  if (!FileExists(file)) return home;
  std::string stored;
  ReadSettingsLines(file, report_, [&](const std::string& line) {
    stored = line;
    return false;  // only the first line counts
  });
  // DosToLinux would also take a name without a drive, such as "FW\V2", relative to the current
  // directory; this test turns it away.
  if (stored.empty() || (stored[0] != 'C' && stored[0] != 'c')) return home;
  const auto dir = DosToLinux(stored);
  return dir && DirectoryExists(*dir) ? *dir : home;
}

void DataFilesDir::SaveDataFilesDir(const std::string& linuxDir) {
  // $HOME/fw/v2 becomes "C:\FW\V2"; the lost case does no harm, as DosToLinux resolves names
  // case-blind.
  const std::string line = AsciiUpper(LinuxToDos(linuxDir).value_or(kDriveRoot));
  const WritableFiles perUser = PerUserFiles();
  const std::string perUserFile = perUser.dir + kPerUserName;
  if (FileExists(perUserFile)) {
    WriteSettingsLine(perUserFile, line, report_);
    return;
  }
  std::string failure;
  // The failure is held back, not shown, because the per-user file may still take the line.
  WriteSettingsLine(OnDriveC(kFileName), line, [&failure](const std::string& text) { failure = text; });
  if (failure.empty()) return;
  std::string again;
  try {
    CreateWritableFilesDir(perUser);
  } catch (const FileError& error) {
    again = error.text();
  }
  if (again.empty()) WriteSettingsLine(perUserFile, line, [&again](const std::string& text) { again = text; });
  if (again.empty()) return;
  RemoveFile(perUserFile);  // a half-written one would be read first next time
  if (report_) report_(failure);
}

}  // namespace qrv
