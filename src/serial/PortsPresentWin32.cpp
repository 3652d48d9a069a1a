#include <windows.h>

#include <initguid.h>  // defines GUID_DEVCLASS_PORTS here

#include <devguid.h>
#include <setupapi.h>

#include <map>

#include "PortsPresent.h"
#include "platform/WideText.h"
#include "serial/NetAddress.h"

namespace qrv {

namespace {

// The registry's text in buf (bytes long, perhaps without its terminating zero).
std::wstring RegistryText(const wchar_t* buf, DWORD bytes) {
  std::wstring text(buf, bytes / sizeof(wchar_t));
  const auto end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

// N of "COMN" (any case) for N from 1 to 255; 0 for any other name.
int ComNumber(const std::wstring& name) {
  if (name.size() < 4 || name.size() > 6 || (name[0] | 0x20) != L'c' || (name[1] | 0x20) != L'o' ||
      (name[2] | 0x20) != L'm' || name[3] == L'0')
    return 0;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < L'0' || name[i] > L'9') return 0;
    n = n * 10 + (name[i] - L'0');
  }
  return n <= kHighestPort ? n : 0;
}

// What a serial port driver has announced: value "\Device\VCP0" = "COM23".
void SerialComm(int first, std::map<int, std::string>& found) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    wchar_t device[256];
    DWORD deviceLength = 256;
    wchar_t data[64];
    DWORD bytes = sizeof data;
    DWORD type = 0;
    const LSTATUS r =
        ::RegEnumValueW(key, i, device, &deviceLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    const int port = ComNumber(RegistryText(data, bytes));
    if (port >= first) found.emplace(port, Narrow({device, deviceLength}));
  }
  ::RegCloseKey(key);
}

// A COM name the system knows without a driver's announcement (Wine's dosdevices links among
// them, where its server has read them).
void DosDevice(int port, std::map<int, std::string>& found) {
  if (found.contains(port)) return;
  wchar_t target[1024] = {};
  if (::QueryDosDeviceW(Widen("COM" + std::to_string(port)).c_str(), target, 1024)) found.emplace(port, Narrow(target));
}

void DosDevices(int first, std::map<int, std::string>& found) {
  for (int port = first; port <= kHighestPort; ++port) DosDevice(port, found);
}

// The Device Manager's name of each port found: "USB Serial Port (COM23)".
void FriendlyNames(std::map<int, std::string>& found) {
  HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof info;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    HKEY device = ::SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (device == INVALID_HANDLE_VALUE) continue;
    wchar_t name[64];
    DWORD bytes = sizeof name;
    DWORD type = 0;
    const LSTATUS r = ::RegQueryValueExW(device, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes);
    ::RegCloseKey(device);
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    const auto port = found.find(ComNumber(RegistryText(name, bytes)));
    if (port == found.end()) continue;
    wchar_t friendly[256];
    DWORD size = 0;
    if (::SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                            sizeof friendly, &size))
      port->second = Narrow(RegistryText(friendly, size));
  }
  ::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

bool PortPresent(const std::string& deviceDir, int port) {
  if (port < 1 || port > kHighestPort) return false;
  std::map<int, std::string> found;
  SerialComm(port, found);
  DosDevice(port, found);
  if (found.contains(port)) return true;
  return !deviceDir.empty() && !LinkedAddress(NetLinksText(deviceDir), port).empty();
}

std::vector<PresentPort> PresentPorts(const std::string& deviceDir, int first) {
  if (first < 1) first = 1;
  std::map<int, std::string> found;
  SerialComm(first, found);
  DosDevices(first, found);
  FriendlyNames(found);
  // A number linked to a network port is that port, whatever COM port the system has under it.
  const std::string links = deviceDir.empty() ? std::string() : NetLinksText(deviceDir);
  for (int port = first; !links.empty() && port <= kHighestPort; ++port) {
    if (std::string address = LinkedAddress(links, port); !address.empty()) found[port] = std::move(address);
  }
  std::vector<PresentPort> ports;
  for (auto& [port, name] : found) ports.push_back({port, std::move(name)});
  return ports;
}

}  // namespace qrv
