#include "serial/NetDevice.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "serial/PortDevice.h"

namespace qrv {

namespace {
using Clock = std::chrono::steady_clock;
std::atomic<long long> connectTimeoutMs{10000};
// How long a command to the server's line (settings, DTR, RTS, purge) or an answer to its
// negotiation may wait for the socket: these are a few bytes, which a live connection takes at once.
constexpr long long kCommandMs = 1000;
// The open's pause for a server that floods it, and how often the pause looks for a stop.
constexpr auto kFloodPause = std::chrono::milliseconds(100);
constexpr auto kCancelLook = std::chrono::milliseconds(20);

long long LeftMs(Clock::time_point deadline) {
  return std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
}
}  // namespace

bool IsNetCode(int code) { return code > netcode::kBase && code <= netcode::kBaudUnconfirmed; }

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
    case netcode::kOtherBaud: return "The device server set its line to another speed than the one asked for";
    case netcode::kBaudUnconfirmed:
      return "The device server did not say within " + std::to_string((ConnectTimeout().count() + 999) / 1000) +
             " s which speed it set its line to (it does not answer RFC 2217's SET-BAUDRATE)";
  }
  return "Network error " + std::to_string(code);
}

std::string OtherBaudText(int asked, std::uint32_t set) {
  const std::string want = std::to_string(asked);
  return "The device server set " + std::to_string(set) + " baud instead of " + want +
         ": its line does not take " + want + " baud, or its settings keep the line at one speed. Allow " + want +
         " baud in the server's settings (ser2net: the connection's speed), or set the line there and use "
         "tcp://HOST:PORT";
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

int NetDevice::Open(int baud) {
  const auto deadline = Clock::now() + ConnectTimeout();
  int code = socket_.Connect(address_, deadline, cancelled_);
  if (code == 0 && Telnet()) {
    owed_ = telnet::Opening();
    // The server's agreement to the option, before anything else is sent: a raw port never gives it.
    code = AwaitServer(deadline, &NetDevice::ComPortAnswered);
    if (code == PortDevice::kTimedOut || receiver_.ComPort() == telnet::Receiver::ComPortAnswer::Refused)
      code = netcode::kNotRfc2217;
    // The server answers the speed with the one it set, which may not be the one asked for.
    if (code == 0) {
      receiver_.ForgetBaud();
      code = Command(telnet::LineSettings(baud), std::min(kCommandMs, LeftMs(deadline)));
    }
    if (code == 0) code = AwaitServer(deadline, &NetDevice::BaudAnswered);
    if (code == PortDevice::kTimedOut) code = netcode::kBaudUnconfirmed;
    // A server that does not tell its speed (0) is taken at its word that it set it.
    const std::uint32_t set = code == 0 ? receiver_.ReportedBaud().value_or(0) : 0;
    if (set != 0 && set != static_cast<std::uint32_t>(baud)) {
      serverBaud_ = set;
      code = netcode::kOtherBaud;
    }
  }
  lineBaud_ = baud;
  if (code != 0) socket_.Close();
  return code;
}

int NetDevice::AwaitServer(Clock::time_point deadline, bool (NetDevice::*done)() const) {
  char raw[kPiece];
  int code = Send({}, Body::Command, std::min(kCommandMs, LeftMs(deadline)), cancelled_);
  std::size_t sincePause = 0;
  while (code == 0 && !(this->*done)()) {
    // A flood must cost no more than a port's reads cost once open, and the stop must still be
    // looked at. So a server that sends more than a read's budget without the answer gets a pause.
    if (sincePause >= kReadBudget) {
      sincePause = 0;
      const auto until = std::min(deadline, Clock::now() + kFloodPause);
      while (code == 0 && Clock::now() < until) {
        if (cancelled_.load()) code = PortDevice::kCancelled;
        else std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), kCancelLook));
      }
      if (code != 0) break;
    }
    // One piece at a time, each after a look at the deadline: a server that keeps sending does
    // not hold the open beyond it.
    code = socket_.WaitReadable(deadline, cancelled_);
    std::size_t got = 0;
    if (code == 0) code = socket_.Receive(raw, sizeof raw, got, true);
    // Taken up to the answer waited for: what follows it stays in the socket for what comes next
    // (the modem's first bytes, which the event thread is to see arrive). Data before the line is
    // set is not the modem's.
    std::size_t used = 0;
    for (char ignored = 0; used < got && !(this->*done)(); ++used) receiver_.Take(raw + used, 1, &ignored);
    std::size_t taken = 0;
    if (code == 0 && used > 0) code = socket_.Receive(raw, used, taken);
    sincePause += taken;
    OweAnswers();
    if (code == 0) code = Send({}, Body::Command, std::clamp<long long>(LeftMs(deadline), 0, kCommandMs), cancelled_);
  }
  return code;
}

std::string NetDevice::FailureText(int code) const {
  return code == netcode::kOtherBaud ? OtherBaudText(lineBaud_, serverBaud_) : NetText(code);
}

int NetDevice::ApplyLineSettings(int baud) {
  if (baud == lineBaud_) return 0;
  lineBaud_ = baud;
  return Command(telnet::LineSettings(baud), kCommandMs);
}

int NetDevice::SetDtr(bool raised) {
  return Command(telnet::ComPortCommand(telnet::kSetControl, {raised ? "\x08" : "\x09", 1}), kCommandMs);
}

int NetDevice::SetRts(bool raised) {
  return Command(telnet::ComPortCommand(telnet::kSetControl, {raised ? "\x0B" : "\x0C", 1}), kCommandMs);
}

int NetDevice::Purge() { return Command(telnet::ComPortCommand(telnet::kPurgeData, {"\x03", 1}), kCommandMs); }

int NetDevice::Close() { return socket_.Close(); }

int NetDevice::Command(const std::string& command, long long boundMs) {
  if (!Telnet()) return 0;
  // After a stop (writes cancelled) the port is on its way to closing. Its last commands (purge,
  // DTR and RTS off) go if the socket takes them at once; if not, that is no failure of its own.
  static const std::atomic<bool> never{false};
  const bool closing = cancelled_.load();
  const int code = Send(command, Body::Command, closing ? 0 : boundMs, closing ? never : cancelled_);
  return closing && code == PortDevice::kTimedOut ? 0 : code;
}

void NetDevice::OweAnswers() {
  const std::string answers = receiver_.TakeAnswers();
  if (owed_.size() + answers.size() <= kMaxOwed) owed_ += answers;
}

int NetDevice::Send(std::string_view body, Body kind, long long boundMs, const std::atomic<bool>& cancelled) {
  if (owed_.empty() && body.empty()) return 0;
  std::string wire;
  wire.reserve(owed_.size() + body.size());
  wire.append(owed_).append(body);
  std::size_t sent = 0;
  const int code = socket_.Send(wire.data(), wire.size(), boundMs, cancelled, &sent);
  const std::size_t ahead = owed_.size();
  if (sent < ahead) {
    owed_.erase(0, sent);
    return code;
  }
  owed_.clear();
  const std::size_t bodySent = sent - ahead;
  if (bodySent > 0 && bodySent < body.size()) {
    if (kind == Body::Command) owed_.assign(body.data() + bodySent, body.size() - bodySent);
    else if (telnet::EndsInsidePair(body, bodySent)) owed_.assign(1, '\xFF');
  }
  return code;
}

int NetDevice::Write(const char* bytes, std::size_t n, long long boundMs) {
  if (!Telnet()) return socket_.Send(bytes, n, boundMs, cancelled_);
  // A write cut short between the two bytes of a doubled 255 would leave the server reading the
  // next byte sent as a Telnet command: the pair's second byte goes ahead of what is sent next.
  return Send(telnet::Escape({bytes, n}), Body::Data, boundMs, cancelled_);
}

int NetDevice::Read(char* data, std::size_t n, std::size_t& got) {
  got = 0;
  if (!Telnet()) return socket_.Receive(data, n, got);
  // Data is never longer than the bytes it came in, so each piece asked for fits what is left.
  char raw[kPiece];
  for (std::size_t taken = 0; got < n && taken < kReadBudget;) {
    const std::size_t ask = std::min(n - got, sizeof raw);
    std::size_t piece = 0;
    const int code = socket_.Receive(raw, ask, piece);
    if (code != 0) {
      OweAnswers();
      return got > 0 ? 0 : code;  // the data first; the connection's end is there again next time
    }
    taken += piece;
    got += receiver_.Take(raw, piece, data + got);
    if (piece < ask) break;  // nothing more is waiting
  }
  OweAnswers();
  // The answers never hold up a read: what the socket does not take at once goes later.
  const int code = Send({}, Body::Command, 0, cancelled_);
  return code == PortDevice::kTimedOut || code == PortDevice::kCancelled || got > 0 ? 0 : code;
}

}  // namespace qrv
