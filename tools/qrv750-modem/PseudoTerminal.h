#pragma once
// The device the uploader opens: a pseudo-terminal whose other side is ours, and an optional
// symbolic link to it at a path the uploader knows (its dosdevices/comN).
#include <string>

namespace qrv::modem {

class PseudoTerminal {
public:
  // Opens the pair; the device side is raw (no echo, no line-end translation). Throws
  // std::system_error.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Our side, non-blocking; -1 after hangUp().
  int master() const { return master_; }
  // The device path, e.g. /dev/pts/5.
  const std::string& deviceName() const { return deviceName_; }
  // Bytes written by us that the uploader has not read yet.
  int unreadByDevice() const;
  // The speed the device side is set to, by whoever set it last (its opener, or setSpeed), in
  // bits per second; 0 for a speed of no standard rate. setSpeed takes the standard rates only.
  int speed() const;
  void setSpeed(int baud);
  // Closes our side: whoever has the device open sees a hang-up.
  void hangUp();

private:
  int master_ = -1;
  // Our own descriptor of the device side, so that the uploader closing and reopening its port
  // does not hang up our side (and keeps the raw settings in place).
  int device_ = -1;
  std::string deviceName_;
};

class DeviceLink {
public:
  // Makes linkPath a symbolic link to target, creating the directories above it and replacing
  // a link that is there; anything else at linkPath is left alone and refused. Throws
  // std::runtime_error with the reason.
  DeviceLink(std::string linkPath, std::string target);
  ~DeviceLink() { remove(); }
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Removes the link if it still points to our device.
  void remove() noexcept;

private:
  std::string path_;
  std::string target_;
  bool made_ = false;
};

}  // namespace qrv::modem
