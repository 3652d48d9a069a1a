#include "ProgramFiles.h"

#include <windows.h>

#include <string>

#include "FileError.h"
#include "Paths.h"
#include "WideText.h"

namespace qrv {

namespace {
// Whether this user may create files in dir (a program installed under Program Files may not).
// Decided by creating a file and removing it again: asking for a name (GetTempFileName) or
// reading the folder's rights can say yes where creating fails.
bool MayWriteInto(const std::string& dir) {
  const std::wstring probe = Widen(dir + "qrv750-upload-" + std::to_string(::GetCurrentProcessId()) + ".tmp");
  HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  ::DeleteFileW(probe.c_str());  // in case the file system ignored the flag
  return true;
}

// An environment variable in full (the narrow runtime's copy is in the ANSI code page).
std::string Environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return Narrow(value);
}

std::string PerUserDir() {
  std::string dir = Environment(L"LOCALAPPDATA");
  if (dir.empty()) dir = Environment(L"APPDATA");
  // Built in place, character by character where it can: GCC 12 gives a false -Wrestrict for
  // assigning or adding string literals here.
  if (dir.empty()) dir.push_back('.');
  return WithSeparator(dir).append(kDataDirName).append("\\");
}
}  // namespace

// The program's own directory when it may be written, else the user's local application data,
// as Windows keeps a per-user store for programs installed in a read-only place.
WritableFiles WritableFilesDir(const std::string& programDir) {
  if (MayWriteInto(programDir)) return {programDir, false};
  return PerUserFiles();
}

WritableFiles PerUserFiles() { return {PerUserDir(), true}; }

WritableFiles WritableFilesDir() { return WritableFilesDir(ProgramDir()); }

void CreateWritableFilesDir(const WritableFiles& files) {
  if (!files.perUser) return;
  if (::CreateDirectoryW(Widen(files.dir).c_str(), nullptr)) return;
  const DWORD code = ::GetLastError();
  if (code != ERROR_ALREADY_EXISTS) throw FileError::fromSystemCode(static_cast<int>(code), files.dir);
}

// Shipped files live beside the executable on Windows.
std::string ProgramDataFile(const std::string& name, const std::string& programDir) { return programDir + name; }

std::string ProgramDataFile(const std::string& name) { return ProgramDataFile(name, ProgramDir()); }

}  // namespace qrv
