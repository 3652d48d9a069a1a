// The choice of a port's kind of device, made once at its open, and the open of a network port.
#include <utility>

#include "serial/NetDevice.h"
#include "serial/PortDevice.h"

namespace qrv {

PortOpen OpenPortDevice(const std::string& name, int baud, const WriteCancel& cancel) {
  PortOpen open;
  open.device = IsNetAddress(name) ? OpenNetDevice(name, baud, cancel, open.code, open.failureText)
                                   : OpenLocalDevice(name, cancel, open.code);
  if (open.code != 0 && open.failureText.empty()) open.failureText = PortDevice::SystemText(open.code);
  return open;
}

std::unique_ptr<PortDevice> OpenNetDevice(const std::string& name, int baud, const WriteCancel& cancel, int& code,
                                          std::string& failureText) {
  const OrRefusal<NetAddress> address = ParseNetAddress(name);
  if (!address) {
    code = netcode::kBadAddress;
    return nullptr;
  }
  auto device = std::make_unique<NetDevice>(*address, cancel.Flag());
  code = device->Open(baud);
  if (code == 0) return device;
  failureText = device->FailureText(code);
  return nullptr;
}

}  // namespace qrv
