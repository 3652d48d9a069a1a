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

std::string CreatePrivateFolder() {
  wchar_t base[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw FileError::fromSystemCode(static_cast<int>(::GetLastError()), "%TEMP%");
  // The user's own temporary folder, whose rights the new folder inherits; a new name each time.
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0;; ++attempt) {
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "qrv750-%08llx", static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    const std::string name = Narrow(base) + leaf;
    if (::CreateDirectoryW(Widen(name).c_str(), nullptr)) return name;
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS || attempt == 99) throw FileError::fromSystemCode(static_cast<int>(code), name);
  }
}

}  // namespace qrv
