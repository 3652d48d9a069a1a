/*
 * Builds the bytes that a Telnet connection with the COM-port option sends, and splits what it
 * receives into characters and protocol. Opening announces options and LineSettings packs the port
 * settings into COM-port commands, while Escape prepares outgoing characters. On the way in,
 * Receiver::Take drives a byte-wise state machine whose state outlives the call, so a sequence may
 * be cut anywhere between reads. Replies to the server's requests pile up until TakeAnswers
 * fetches them; nothing here sends.
 */
#include "serial/Telnet.h"

#include <utility>

namespace qrv::telnet {

namespace {
char C(unsigned char b) { return static_cast<char>(b); }

std::string Say(unsigned char verb, unsigned char option) { return {C(kIac), C(verb), C(option)}; }

// The COM-port option goes one way: this end offers it, but a server's own WILL for it is answered
// DONT.
bool WeOffer(unsigned char option) { return option == kBinary || option == kSuppressGoAhead || option == kComPort; }
bool WeAccept(unsigned char option) { return option == kBinary || option == kSuppressGoAhead; }
}  // namespace

std::string Escape(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 8);
  for (char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
  return out;
}

// True when the first n bytes stop after the first half of a pair. For FF FF and n = 1, i jumps
// from 0 to 2, past n. The text must start on a pair boundary, and n must not exceed its length.
bool EndsInsidePair(std::string_view escaped, std::size_t n) {
  std::size_t i = 0;
  while (i < n) i += static_cast<unsigned char>(escaped[i]) == kIac ? 2 : 1;
  return i > n;
}

std::string ComPortCommand(unsigned char command, std::string_view value) {
  std::string out{C(kIac), C(kSb), C(kComPort), C(command)};
  out += Escape(value);
  out += C(kIac);
  out += C(kSe);
  return out;
}

std::string Opening() {
  return Say(kWill, kComPort) + Say(kWill, kBinary) + Say(kDo, kBinary) + Say(kWill, kSuppressGoAhead) +
         Say(kDo, kSuppressGoAhead);
}

// The speed goes out as four bytes, highest first: 9600 becomes 00 00 25 80.
std::string LineSettings(int baud) {
  const auto b = static_cast<std::uint32_t>(baud);
  const std::string speed{C(static_cast<unsigned char>(b >> 24)), C(static_cast<unsigned char>(b >> 16)),
                          C(static_cast<unsigned char>(b >> 8)), C(static_cast<unsigned char>(b))};
  return ComPortCommand(kSetBaudrate, speed) + ComPortCommand(kSetDatasize, {"\x08", 1}) +
         ComPortCommand(kSetParity, {"\x01", 1}) + ComPortCommand(kSetStopsize, {"\x01", 1}) +
         ComPortCommand(kSetControl, {"\x01", 1}) + ComPortCommand(kSetControl, {"\x0E", 1});
}

Receiver::Receiver() {
  // What Opening says.
  weWill_[kComPort] = weWill_[kBinary] = weWill_[kSuppressGoAhead] = true;
  weAsked_[kBinary] = weAsked_[kSuppressGoAhead] = true;
}

// Returns how many characters it put in data, which needs room for n. Since out never passes i,
// writing never overtakes reading.
std::size_t Receiver::Take(const char* received, std::size_t n, char* data) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(received[i]);
    switch (state_) {
      case State::Data:
        if (b == kIac) state_ = State::Iac;
        else data[out++] = C(b);
        break;
      case State::Iac:
        if (b == kIac) {
          data[out++] = C(b);
          state_ = State::Data;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          state_ = State::Verb;
        } else if (b == kSb) {
          sb_.clear();
          sbTooLong_ = false;
          state_ = State::Sb;
        } else {
          state_ = State::Data;  // a command of no meaning here (NOP, GA, ...)
        }
        break;
      case State::Verb:
        Negotiate(verb_, b);
        state_ = State::Data;
        break;
      case State::Sb:
        if (b == kIac) state_ = State::SbIac;
        else KeepSb(b);
        break;
      case State::SbIac:
        if (b == kIac) {
          KeepSb(b);
          state_ = State::Sb;
        } else {
          // An overlong subnegotiation is dropped whole, so a truncated value is never acted on.
          if (b == kSe && !sbTooLong_) Subnegotiation();
          sb_.clear();
          state_ = State::Data;  // SE, or a broken subnegotiation that is dropped
        }
        break;
    }
  }
  return out;
}

void Receiver::KeepSb(unsigned char b) {
  if (sb_.size() < kMaxSubnegotiation) {
    sb_ += C(b);
  } else {
    sbTooLong_ = true;
  }
}

std::string Receiver::TakeAnswers() { return std::exchange(answers_, {}); }

// Answers only what changes an option's state or must be refused; confirming a state already held
// could make both ends answer each other endlessly.
void Receiver::Negotiate(unsigned char verb, unsigned char option) {
  switch (verb) {
    case kDo:  // the server asks this end to use an option
      // Noted before the early return, because the constructor already set weWill_ for this
      // option.
      if (option == kComPort) comPort_ = ComPortAnswer::Agreed;
      if (weWill_[option]) return;
      if (WeOffer(option)) {
        weWill_[option] = true;
        answers_ += Say(kWill, option);
      } else {
        answers_ += Say(kWont, option);
      }
      return;
    case kDont:
      if (option == kComPort) comPort_ = ComPortAnswer::Refused;
      if (!weWill_[option]) return;
      weWill_[option] = false;
      answers_ += Say(kWont, option);
      return;
    case kWill:  // the server offers to use an option
      if (weAsked_[option]) return;
      if (WeAccept(option)) {
        weAsked_[option] = true;
        answers_ += Say(kDo, option);
      } else {
        answers_ += Say(kDont, option);
      }
      return;
    case kWont:
      if (!weAsked_[option]) return;
      weAsked_[option] = false;
      answers_ += Say(kDont, option);
      return;
  }
}

void Receiver::Subnegotiation() {
  if (sb_.size() < 2 || static_cast<unsigned char>(sb_[0]) != kComPort) return;
  const auto command = static_cast<unsigned char>(sb_[1]);
  // A reply carries the command's number plus 100; six bytes are option, command and a four-byte
  // speed.
  if (command == kSetBaudrate + 100 && sb_.size() == 6) {
    std::uint32_t baud = 0;
    for (std::size_t i = 2; i < 6; ++i) baud = (baud << 8) | static_cast<unsigned char>(sb_[i]);
    reportedBaud_ = baud;
  }
}

}  // namespace qrv::telnet
