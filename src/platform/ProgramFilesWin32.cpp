#include "ProgramFiles.h"

#include <windows.h>

#include <cstdlib>

#include "FileError.h"
#include "Paths.h"

namespace qrv {

namespace {
// Whether this user may create files in dir (a program installed under Program Files may not).
bool MayWriteInto(const std::string& dir) {
  char name[MAX_PATH];
  if (!::GetTempFileNameA(dir.c_str(), "qrv", 0, name)) return false;
  ::DeleteFileA(name);
  return true;
}

std::string PerUserDir() {
  const char* base = std::getenv("LOCALAPPDATA");
  if (!base || !*base) base = std::getenv("APPDATA");
  std::string dir = base && *base ? base : ".";
  if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + kDataDirName + "\\";
}
}  // namespace

// The program's own directory when it may be written, else the user's local application data,
// as Windows keeps a per-user store for programs installed in a read-only place.
WritableFiles WritableFilesDir(const std::string& programDir) {
  if (MayWriteInto(programDir)) return {programDir, false};
  return {PerUserDir(), true};
}

WritableFiles WritableFilesDir() { return WritableFilesDir(ProgramDir()); }

void CreateWritableFilesDir(const WritableFiles& files) {
  if (!files.perUser) return;
  if (::CreateDirectoryA(files.dir.c_str(), nullptr)) return;
  const DWORD code = ::GetLastError();
  if (code != ERROR_ALREADY_EXISTS) throw FileError::fromSystemCode(static_cast<int>(code), files.dir);
}

// Shipped files live beside the executable on Windows.
std::string ProgramDataFile(const std::string& name, const std::string& programDir) { return programDir + name; }

std::string ProgramDataFile(const std::string& name) { return ProgramDataFile(name, ProgramDir()); }

}  // namespace qrv
