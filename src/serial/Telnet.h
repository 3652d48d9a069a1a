#pragma once
// Telnet as a serial device server speaks it with the COM-PORT-OPTION (RFC 2217). Going out: data
// with every byte 255 doubled, and the option's commands. Coming in: data with doubled 255s taken
// once, negotiations answered, and the server's replies to the option's commands taken out of
// the data.
// Nothing here fails: what the server sends is taken as it comes, in bounded memory.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrv::telnet {

inline constexpr unsigned char kIac = 255;
inline constexpr unsigned char kDont = 254;
inline constexpr unsigned char kDo = 253;
inline constexpr unsigned char kWont = 252;
inline constexpr unsigned char kWill = 251;
inline constexpr unsigned char kSb = 250;
inline constexpr unsigned char kSe = 240;
inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kSuppressGoAhead = 3;
inline constexpr unsigned char kComPort = 44;

// The option's commands, client to server (the server answers each plus 100).
inline constexpr unsigned char kSetBaudrate = 1;
inline constexpr unsigned char kSetDatasize = 2;
inline constexpr unsigned char kSetParity = 3;
inline constexpr unsigned char kSetStopsize = 4;
inline constexpr unsigned char kSetControl = 5;
inline constexpr unsigned char kPurgeData = 12;
// SET-CONTROL values.
inline constexpr unsigned char kNoFlowControl = 1;
inline constexpr unsigned char kDtrOn = 8;
inline constexpr unsigned char kDtrOff = 9;
inline constexpr unsigned char kRtsOn = 11;
inline constexpr unsigned char kRtsOff = 12;
inline constexpr unsigned char kNoInboundFlowControl = 14;
inline constexpr unsigned char kPurgeBoth = 3;

// Data as it goes on a Telnet connection: every byte 255 doubled.
std::string Escape(std::string_view data);
// Whether the first n bytes of escaped data end with the first byte of a doubled 255.
bool EndsInsidePair(std::string_view escaped, std::size_t n);

// One COM-PORT-OPTION command: IAC SB 44 command value IAC SE, the value escaped.
std::string ComPortCommand(unsigned char command, std::string_view value);

// What a client says first: it will use the COM-PORT-OPTION, and binary transmission both ways
// (bytes 13 and 0 pass as they are) without go-aheads.
std::string Opening();

// 8N1 at baud with no flow control either way: the line settings of a local port.
std::string LineSettings(int baud);

// The longest subnegotiation kept: the option's replies are a few bytes (a signature text of the
// server's is the longest). A longer one is read to its end and dropped.
inline constexpr std::size_t kMaxSubnegotiation = 256;

// Takes the received bytes of a connection, as many as there are at a time. What it keeps between
// calls is bounded (Held), whatever the server sends.
class Receiver {
public:
  Receiver();
  // The data among the n bytes received goes to data (which has room for n); returns its count.
  std::size_t Take(const char* received, std::size_t n, char* data);
  // Negotiation answers owed to the server since the last call.
  std::string TakeAnswers();
  // What the server said of the COM-PORT-OPTION: nothing yet, agreed (DO), or refused (DONT).
  enum class ComPortAnswer { None, Agreed, Refused };
  ComPortAnswer ComPort() const { return comPort_; }
  // The baud rate the server reported for its line (its answer to SET-BAUDRATE) since the last
  // ForgetBaud, if it did.
  std::optional<std::uint32_t> ReportedBaud() const { return reportedBaud_; }
  void ForgetBaud() { reportedBaud_.reset(); }
  // The bytes kept for later: of a subnegotiation under way and of answers not yet taken.
  std::size_t Held() const { return sb_.size() + answers_.size(); }

private:
  void Negotiate(unsigned char verb, unsigned char option);
  void Subnegotiation();
  void KeepSb(unsigned char b);

  enum class State { Data, Iac, Verb, Sb, SbIac };
  State state_ = State::Data;
  unsigned char verb_ = 0;
  std::string sb_;  // the subnegotiation under way, unescaped
  bool sbTooLong_ = false;  // it passed kMaxSubnegotiation: dropped at its end
  std::string answers_;
  // What this end has said it will do and has asked the server to do, so that a repeated
  // request is not answered again (RFC 854's rule against negotiation loops).
  std::array<bool, 256> weWill_{};
  std::array<bool, 256> weAsked_{};
  ComPortAnswer comPort_ = ComPortAnswer::None;
  std::optional<std::uint32_t> reportedBaud_;
};

}  // namespace qrv::telnet
