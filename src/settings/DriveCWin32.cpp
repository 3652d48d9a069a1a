// Drive C on Windows is the real drive C: its names are the system's own, found case-blind by
// the system itself, so the mappings only tell drive C from the others.
#include <windows.h>

#include "DriveC.h"
#include "platform/WideText.h"

namespace qrv {

namespace {

// The full path of a name, as the system completes it from the current directory.
std::string FullPath(const std::string& name) {
  const std::wstring wide = Widen(name);
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return full.empty() ? name : Narrow(full);
}

bool OnDriveC(const std::string& fullPath) {
  return fullPath.size() >= 2 && (fullPath[0] == 'C' || fullPath[0] == 'c') && fullPath[1] == ':';
}

}  // namespace

std::optional<std::string> DosToLinux(const std::string& dosName) {
  std::string full = FullPath(dosName);
  if (!OnDriveC(full)) return std::nullopt;
  return full;
}

std::optional<std::string> LinuxToDos(const std::string& linuxPath) { return DosToLinux(linuxPath); }

}  // namespace qrv
