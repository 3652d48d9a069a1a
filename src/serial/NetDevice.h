#pragma once
// The second kind of device behind a port number: a serial device server's TCP port (see
// NetAddress.h). PortDevice hands every call to it while it holds one, so TSerial, its event
// thread and everything above see a serial line with the same calls and meanings: line
// settings, DTR and RTS, the purge (as COM-PORT-OPTION commands on an rfc2217:// port; the
// server's business on a tcp:// one), bounded writes that a cancel ends at once, reads that
// never wait.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/NetAddress.h"
#include "serial/Telnet.h"

namespace qrv {

// The failures that only a network port has, as PortDevice codes with texts of their own
// (PortDevice::SystemText gives them). Far above the system's own codes on either platform.
namespace netcode {
inline constexpr int kBase = 0x4E500000;
inline constexpr int kUnknownHost = kBase + 1;
inline constexpr int kNameLookupFailed = kBase + 2;
inline constexpr int kRefused = kBase + 3;
inline constexpr int kNoAnswer = kBase + 4;
inline constexpr int kNotRfc2217 = kBase + 5;
inline constexpr int kLost = kBase + 6;
inline constexpr int kBadAddress = kBase + 7;
}  // namespace netcode

bool IsNetCode(int code);
// The text of a network port's own failure.
std::string NetText(int code);

// How long a connect may take before "no answer" (10 s unless set): the whole of resolving,
// connecting and, on an rfc2217:// port, the server's agreement to the COM-PORT-OPTION.
std::chrono::milliseconds ConnectTimeout();
void SetConnectTimeout(std::chrono::milliseconds timeout);

// The platform's socket: POSIX sockets or Winsock, non-blocking, each wait looking at a
// cancel flag every few milliseconds (as PortDevice's own write waits do).
class NetSocket {
public:
  NetSocket();
  ~NetSocket();
  NetSocket(const NetSocket&) = delete;
  NetSocket& operator=(const NetSocket&) = delete;

  // Resolves host and connects to one of its addresses by deadline; a connection gets TCP
  // keep-alive (a dead network is found out) and no delay for small writes.
  int Connect(const NetAddress& address, std::chrono::steady_clock::time_point deadline,
              const std::atomic<bool>& cancelled);
  // All n bytes, waiting at most boundMs for the socket to take them; PortDevice::kTimedOut
  // when it did not, kCancelled when cancelled, netcode::kLost when the connection is gone.
  // sent, when given, tells how many the socket took.
  int Send(const char* bytes, std::size_t n, long long boundMs, const std::atomic<bool>& cancelled,
           std::size_t* sent = nullptr);
  // One byte when one is there, never waiting; netcode::kLost when the connection is gone.
  int Receive(char& c, bool& got);
  // Waits until bytes (or the connection's end) can be read, or deadline, or a cancel.
  int WaitReadable(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>& cancelled);
  int Close();
  // What the event thread waits on: the descriptor (POSIX), an event signalled when bytes
  // arrive or the connection ends (Windows).
  std::intptr_t Native() const noexcept;

private:
  int SendSome(const char* bytes, std::size_t n, long long boundMs, const std::atomic<bool>& cancelled,
               std::size_t& done);

  std::intptr_t socket_ = -1;
  std::intptr_t event_ = 0;  // Windows
};

class NetDevice {
public:
  NetDevice(NetAddress address, const std::atomic<bool>& cancelled);

  int Open();
  std::intptr_t Native() const noexcept { return socket_.Native(); }
  int ApplyLineSettings(int baud);
  int SetDtr(bool raised);
  int SetRts(bool raised);
  int Purge();
  int Close();
  int Write(const char* bytes, std::size_t n, long long boundMs);
  int ReadByte(char& c, bool& got);

private:
  bool Telnet() const { return address_.kind == NetKind::Rfc2217; }
  // A COM-PORT-OPTION command; nothing on a raw port.
  int Command(const std::string& command);
  int SendAnswers();

  NetAddress address_;
  const std::atomic<bool>& cancelled_;
  NetSocket socket_;
  telnet::Receiver receiver_;
  bool halfPair_ = false;  // a write was cut after the first byte of a doubled 255
};

}  // namespace qrv
