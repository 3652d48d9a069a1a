#pragma once
// The two directions of a serial line at a baud rate. A byte takes ten bit times (start bit,
// eight data bits, stop bit). Bytes written into a pseudo-terminal arrive at once; these
// classes give each byte the time at which it would have arrived on a real line.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "ModemClock.h"

namespace qrv::modem {

// Time that `bytes` take on the line; 0 when baud is 0 (no pacing).
Duration LineTime(std::size_t bytes, int baud);

// From the uploader to the modem: a byte is there when its last bit is.
class InboundLine {
public:
  explicit InboundLine(int baud) : baud_(baud) {}

  // Bytes that were written at `at`; they follow whatever is still on the line.
  void arrive(std::string_view bytes, TimePoint at);
  bool empty() const { return chunks_.empty(); }
  // The time at which the n-th byte still to come (1 = the next) is complete; n >= 1 and
  // at most the number of bytes still to come.
  TimePoint completeTime(std::size_t n) const;
  std::size_t pending() const { return pending_; }
  std::uint8_t peek() const { return static_cast<std::uint8_t>(chunks_.front().bytes[chunks_.front().taken]); }
  // Takes the next byte; its time is completeTime(1).
  std::uint8_t pop();

private:
  struct Chunk {
    TimePoint start;  // when its first bit went on the line
    std::string bytes;
    std::size_t taken = 0;
  };
  int baud_;
  std::deque<Chunk> chunks_;
  std::size_t pending_ = 0;
  TimePoint lineFreeAt_{};
};

// From the modem to the uploader: a reply is handed over when its last byte is through.
class OutboundLine {
public:
  explicit OutboundLine(int baud) : baud_(baud) {}

  // Starts sending text at `at`, or when the line is free.
  void send(std::string text, TimePoint at);
  // The replies that are through by now, in order.
  std::string takeDue(TimePoint now);
  std::optional<TimePoint> nextDue() const;
  bool empty() const { return chunks_.empty(); }

private:
  struct Chunk {
    TimePoint done;
    std::string text;
  };
  int baud_;
  std::deque<Chunk> chunks_;
  TimePoint lineFreeAt_{};
};

}  // namespace qrv::modem
