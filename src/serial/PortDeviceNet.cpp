// The part of PortDevice that is the same on both platforms: opening and closing a network
// port's device.
#include <utility>

#include "serial/NetDevice.h"
#include "serial/PortDevice.h"

namespace qrv {

int PortDevice::OpenNet(const std::string& name) {
  const std::optional<NetAddress> address = ParseNetAddress(name);
  if (!address) return netcode::kBadAddress;
  auto device = std::make_unique<NetDevice>(*address, cancelled_);
  if (const int code = device->Open()) return code;
  net_ = std::move(device);
  handle_ = net_->Native();
  return 0;
}

int PortDevice::CloseNet() {
  const int code = net_->Close();
  net_.reset();
  handle_ = -1;
  return code;
}

}  // namespace qrv
