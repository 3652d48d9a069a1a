#include "serial/NetDevice.h"

#include <utility>

#include "serial/PortDevice.h"

namespace qrv {

namespace {
std::atomic<long long> connectTimeoutMs{10000};
// How long a command to the server's line (settings, DTR, RTS, purge) or an answer to its
// negotiation may wait for the socket: these are a few bytes, which a live connection takes at once.
constexpr long long kCommandMs = 1000;
}  // namespace

bool IsNetCode(int code) { return code > netcode::kBase && code <= netcode::kBadAddress; }

std::string NetText(int code) {
  switch (code) {
    case netcode::kUnknownHost: return "Unknown host: the device server's name is not known here";
    case netcode::kNameLookupFailed: return "The device server's name could not be looked up (no name server answered)";
    case netcode::kRefused: return "The device server refused the connection: nothing listens at that port";
    case netcode::kNoAnswer:
      return "No answer from the device server within " + std::to_string((ConnectTimeout().count() + 999) / 1000) +
             " s";
    case netcode::kNotRfc2217:
      return "The device server does not speak RFC 2217 at that port (a raw TCP port?): use tcp://HOST:PORT for it, "
             "or give the server a telnet(rfc2217) accepter";
    case netcode::kLost:
      return "The connection to the device server was lost (the server stopped, or the network dropped)";
    case netcode::kBadAddress: return "Not a network port: rfc2217://HOST:PORT or tcp://HOST:PORT";
  }
  return "Network error " + std::to_string(code);
}

std::chrono::milliseconds ConnectTimeout() { return std::chrono::milliseconds(connectTimeoutMs.load()); }

void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeoutMs.store(timeout.count()); }

int NetSocket::Send(const char* bytes, std::size_t n, long long boundMs, const std::atomic<bool>& cancelled,
                    std::size_t* sent) {
  std::size_t done = 0;
  const int code = SendSome(bytes, n, boundMs, cancelled, done);
  if (sent) *sent = done;
  return code;
}

NetDevice::NetDevice(NetAddress address, const std::atomic<bool>& cancelled)
    : address_(std::move(address)), cancelled_(cancelled) {}

int NetDevice::Open() {
  const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout();
  if (const int code = socket_.Connect(address_, deadline, cancelled_)) return code;
  if (!Telnet()) return 0;
  const std::string opening = telnet::Opening();
  int code = socket_.Send(opening.data(), opening.size(), kCommandMs, cancelled_);
  // The server's agreement to the option, before anything else is sent: a raw port never gives it.
  while (code == 0 && receiver_.ComPort() == telnet::Receiver::ComPortAnswer::None) {
    code = socket_.WaitReadable(deadline, cancelled_);
    if (code == PortDevice::kTimedOut) code = netcode::kNotRfc2217;
    for (bool got = true; code == 0 && got;) {
      char c = 0;
      code = socket_.Receive(c, got);
      if (got) receiver_.Take(static_cast<unsigned char>(c));  // data before the agreement: the line is not set yet
    }
    if (code == 0) code = SendAnswers();
  }
  if (code == 0 && receiver_.ComPort() == telnet::Receiver::ComPortAnswer::Refused) code = netcode::kNotRfc2217;
  if (code != 0) socket_.Close();
  return code;
}

int NetDevice::ApplyLineSettings(int baud) { return Command(telnet::LineSettings(baud)); }

int NetDevice::SetDtr(bool raised) {
  return Command(telnet::ComPortCommand(telnet::kSetControl, {raised ? "\x08" : "\x09", 1}));
}

int NetDevice::SetRts(bool raised) {
  return Command(telnet::ComPortCommand(telnet::kSetControl, {raised ? "\x0B" : "\x0C", 1}));
}

int NetDevice::Purge() { return Command(telnet::ComPortCommand(telnet::kPurgeData, {"\x03", 1})); }

int NetDevice::Close() { return socket_.Close(); }

int NetDevice::Command(const std::string& command) {
  if (!Telnet()) return 0;
  // The second byte of a doubled 255 that a cut write left out goes first.
  const bool half = std::exchange(halfPair_, false);
  const std::string bytes = (half ? std::string(1, '\xFF') : std::string()) + command;
  // After a stop (writes cancelled) the port is on its way to closing: its last commands (purge,
  // DTR and RTS off) go if the socket takes them at once, and are no failure of their own if not.
  static const std::atomic<bool> never{false};
  const bool closing = cancelled_.load();
  std::size_t sent = 0;
  const int code = socket_.Send(bytes.data(), bytes.size(), closing ? 0 : kCommandMs, closing ? never : cancelled_, &sent);
  if (half && sent == 0) halfPair_ = true;
  return closing && code == PortDevice::kTimedOut ? 0 : code;
}

int NetDevice::SendAnswers() {
  const std::string answers = receiver_.TakeAnswers();
  return answers.empty() ? 0 : socket_.Send(answers.data(), answers.size(), kCommandMs, cancelled_);
}

int NetDevice::Write(const char* bytes, std::size_t n, long long boundMs) {
  if (!Telnet()) return socket_.Send(bytes, n, boundMs, cancelled_);
  // A write cut short between the two bytes of a doubled 255 would leave the server reading the
  // next byte sent as a Telnet command: the pair's second byte goes ahead of what is sent next.
  const std::string escaped = telnet::Escape({bytes, n});
  const std::string wire = (halfPair_ ? std::string(1, '\xFF') : std::string()) + escaped;
  std::size_t sent = 0;
  const int code = socket_.Send(wire.data(), wire.size(), boundMs, cancelled_, &sent);
  if (code != 0) {
    const std::size_t ahead = halfPair_ ? 1 : 0;
    halfPair_ = sent < ahead || telnet::EndsInsidePair(escaped, sent - ahead);
  } else {
    halfPair_ = false;
  }
  return code;
}

int NetDevice::ReadByte(char& c, bool& got) {
  for (;;) {
    char b = 0;
    if (const int code = socket_.Receive(b, got)) return code;
    if (!got) return 0;
    if (!Telnet()) {
      c = b;
      return 0;
    }
    const std::optional<char> data = receiver_.Take(static_cast<unsigned char>(b));
    if (const int code = SendAnswers()) {
      got = false;
      return code;
    }
    if (data) {
      c = *data;
      return 0;
    }
    got = false;
  }
}

}  // namespace qrv
