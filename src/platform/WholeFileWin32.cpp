#include <windows.h>

#include <cstdio>
#include <random>

#include "platform/FileError.h"
#include "platform/WholeFile.h"
#include "platform/WideText.h"

namespace qrv {

bool NameTaken(const FileError& error) {
  return error.code() == ERROR_FILE_EXISTS || error.code() == ERROR_ALREADY_EXISTS;
}

void MoveOver(const std::string& from, const std::string& to) {
  // Through to the disk before it returns: the report or setting is on disk when it is named.
  if (!::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw FileError::fromSystemCode(static_cast<int>(::GetLastError()), to);
  }
}

bool MoveToFreeName(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a name that is taken is refused, never replaced.
  if (::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  throw FileError::fromSystemCode(static_cast<int>(code), to);
}

namespace {
unsigned long long Ticks(const FILETIME& time) {
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
}  // namespace

const Maker& ThisMaker() {
  static const Maker maker = [] {
    Maker m;
    wchar_t host[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (::GetComputerNameW(host, &size)) m.host = Narrow(host);
    // A process's creation time is the wall clock's, whatever the boot. (Appended: GCC 12 gives
    // a false -Wrestrict for assigning the literal here.)
    m.boot.push_back('0');
    m.pid = ::GetCurrentProcessId();
    FILETIME created{}, exited{}, kernel{}, user{};
    if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) m.start = Ticks(created);
    return m;
  }();
  return maker;
}

bool MakerEnded(const Maker& maker) {
  if (maker.pid == 0 || maker.pid > 0xFFFFFFFFull) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(maker.pid));
  // No process of that number; one that may not be asked (another user's) is left alone.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!ended && ::GetProcessTimes(process, &created, &exited, &kernel, &user)) ended = Ticks(created) != maker.start;
  ::CloseHandle(process);
  return ended;
}

std::string CreatePrivateFolder() {
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw FileError::fromSystemCode(static_cast<int>(::GetLastError()), "%TEMP%");
  RemoveEndedPrivateFolders(Narrow(base));
  // The user's own temporary folder, whose rights the new folder inherits; a new name each time.
  std::mt19937_64 random{std::random_device{}()};
  const std::string stem = Narrow(base) + kPrivateFolderPrefix + MakerTag(ThisMaker());
  for (int attempt = 0;; ++attempt) {
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "-%08llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    const std::string name = stem + leaf;
    if (::CreateDirectoryW(Widen(name).c_str(), nullptr)) return name;
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS || attempt == 99) throw FileError::fromSystemCode(static_cast<int>(code), name);
  }
}

}  // namespace qrv
