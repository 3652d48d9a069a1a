/*
 * Gets the computer's name through Narrow, empty on failure.
 */
#include <windows.h>

#include "line/Station.h"
#include "platform/WideText.h"

namespace qrv {

std::string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return {};
  // On success size excludes the terminating null.
  return qrv::Narrow(std::wstring(name, size));
}

}  // namespace qrv
