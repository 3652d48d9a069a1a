#include <windows.h>

#include "line/Station.h"
#include "platform/FileError.h"
#include "platform/WideText.h"

namespace qrv {

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return {};
  return qrv::Narrow(std::wstring(name, size));
}

void MoveOver(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(qrv::Widen(from).c_str(), qrv::Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw qrv::FileError::fromSystemCode(static_cast<int>(::GetLastError()), to);
  }
}

}  // namespace qrv
