#pragma once
// The network kind of PortDevice: a serial device server's TCP port (see NetAddress.h). TSerial,
// its event thread and everything above see a serial line with the same calls and meanings:
// line settings, DTR and RTS, the purge (as COM-PORT-OPTION commands on an rfc2217:// port; the
// server's business on a tcp:// one), bounded writes that a cancel ends at once, reads that
// never wait.
// Failures: calls return 0 or a code, as PortDevice's do; netcode holds a network port's own.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "serial/NetAddress.h"
#include "serial/PortDevice.h"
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
inline constexpr int kOtherBaud = kBase + 8;
inline constexpr int kBaudUnconfirmed = kBase + 9;
}  // namespace netcode

bool IsNetCode(int code);
// The text of a network port's own failure.
std::string NetText(int code);
// The text of a server that set its line to another speed than the one asked for.
std::string OtherBaudText(int asked, std::uint32_t set);

// How long a connect may take before "no answer" (10 s unless set): the whole of resolving,
// connecting and, on an rfc2217:// port, the server's agreement to the COM-PORT-OPTION and its
// answer to the line's speed, whatever else the server sends meanwhile.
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
  // What is there, up to n bytes, in one call that never waits; netcode::kLost when the
  // connection is gone. A look (peek) leaves the bytes there for the next call.
  int Receive(char* bytes, std::size_t n, std::size_t& got, bool peek = false);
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

class NetDevice final : public PortDevice {
public:
  // The most bytes one Read takes from the connection, data and negotiation together: a server
  // that sends only negotiation (or an endless subnegotiation) gets no more of a read's time.
  static constexpr std::size_t kReadBudget = 16 * 1024;
  // The most bytes one call to the socket takes.
  static constexpr std::size_t kPiece = 1024;
  // The most bytes owed to the server (answers it has not taken yet); a server that negotiates
  // without reading gets no more answers.
  static constexpr std::size_t kMaxOwed = 4096;

  NetDevice(NetAddress address, const std::atomic<bool>& cancelled);

  // Connects and, on an rfc2217:// port, waits for the server's agreement to the option and sets
  // its line to baud, all within the connect limit. A server that sets another speed (kOtherBaud)
  // or does not say which (kBaudUnconfirmed) fails the open.
  int Open(int baud);
  std::intptr_t Native() const noexcept override { return socket_.Native(); }
  bool IsNetwork() const noexcept override { return true; }
  // The socket's buffers are the system's.
  int SetQueueSizes(int, int) override { return 0; }
  // The line was set by Open; another speed is set anew.
  int ApplyLineSettings(int baud) override;
  int SetDtr(bool raised) override;
  int SetRts(bool raised) override;
  // The socket tells what there is to read; there is no event mask to set.
  int WatchLineEvents(bool) override { return 0; }
  int Purge() override;
  int Close() override;
  int Write(const char* bytes, std::size_t n, long long boundMs) override;
  // A socket takes a whole block into its buffers at once unless they are full, that is unless
  // the server has stopped taking bytes: the bound on the whole send is the bound on progress.
  int WriteWhole(const char* bytes, std::size_t n, long long stallMs) override { return Write(bytes, n, stallMs); }
  // The data waiting, up to n bytes, never waiting for more; answers owed go out if the socket
  // takes them at once.
  int Read(char* data, std::size_t n, std::size_t& got) override;
  // The text of the failure code of the last Open, with what this device knows of it.
  std::string FailureText(int code) const;
  // The bytes this device keeps between calls: of the receiver, and owed to the server.
  std::size_t Held() const { return receiver_.Held() + owed_.size(); }

private:
  bool Telnet() const { return address_.kind == NetKind::Rfc2217; }
  // Open's wait for the server: until done() holds, reading what comes (data before the line is
  // set is no data) and answering it, by deadline.
  int AwaitServer(std::chrono::steady_clock::time_point deadline, bool (NetDevice::*done)() const);
  bool ComPortAnswered() const { return receiver_.ComPort() != telnet::Receiver::ComPortAnswer::None; }
  bool BaudAnswered() const { return receiver_.ReportedBaud().has_value(); }
  // A COM-PORT-OPTION command; nothing on a raw port.
  int Command(const std::string& command, long long boundMs);
  // The answers the receiver owes, kept until the socket takes them.
  void OweAnswers();
  // Sends what is owed, then body (escaped data, or a command), waiting at most boundMs. What a
  // cut send leaves owed stays owed; of a cut body, the rest of a command (the server would read
  // what follows as part of it) or the second byte of a doubled 255 of data.
  enum class Body { Data, Command };
  int Send(std::string_view body, Body kind, long long boundMs, const std::atomic<bool>& cancelled);

  NetAddress address_;
  const std::atomic<bool>& cancelled_;
  NetSocket socket_;
  telnet::Receiver receiver_;
  std::string owed_;  // bytes that go ahead of anything sent next
  int lineBaud_ = 0;  // the speed Open set
  std::uint32_t serverBaud_ = 0;  // the speed the server set instead
};

}  // namespace qrv
