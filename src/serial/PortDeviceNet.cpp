// The part of PortDevice that is the same on both platforms: opening and closing a network
// port's device, and what is said of a failed open.
#include <utility>

#include "serial/NetDevice.h"
#include "serial/PortDevice.h"

namespace qrv {

int PortDevice::OpenNet(const std::string& name, int baud) {
  const std::optional<NetAddress> address = ParseNetAddress(name);
  if (!address) return netcode::kBadAddress;
  auto device = std::make_unique<NetDevice>(*address, cancelled_);
  if (const int code = device->Open(baud)) {
    openFailure_ = device->FailureText(code);
    return code;
  }
  net_ = std::move(device);
  handle_ = net_->Native();
  return 0;
}

std::string PortDevice::FailureText(int code) const {
  return IsNetCode(code) && !openFailure_.empty() ? openFailure_ : SystemText(code);
}

int PortDevice::CloseNet() {
  const int code = net_->Close();
  net_.reset();
  handle_ = -1;
  return code;
}

}  // namespace qrv
