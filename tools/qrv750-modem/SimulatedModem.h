#pragma once
// The flash loader behind a paced line: bytes go in as they were read from the device, the
// loader sees each one when it would have arrived on a real line, and its replies come out when
// they would be through. Without a baud rate everything happens at once. No I/O here, and the
// time is always passed in.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FlashLoader.h"
#include "ModemClock.h"
#include "ModemOptions.h"
#include "PacedLine.h"

namespace qrv::modem {

class SimulatedModem {
public:
  explicit SimulatedModem(const ModemOptions& options);

  // Bytes read from the device at `at`.
  void receive(std::string_view bytes, TimePoint at);
  // Runs everything that is due at or before now.
  void advance(TimePoint now);
  // Bytes to write to the device now.
  std::string takeOutput();
  // The ends of uploads, in order.
  std::vector<UploadEvent> takeEvents();
  // When advance() has something to do next; nothing while all is quiet.
  std::optional<TimePoint> nextWake() const;
  // Replies still on their way (not yet in takeOutput()).
  bool replying() const { return !outbound_.empty(); }
  // Received bytes the loader has not seen yet.
  std::size_t backlog() const { return inbound_.pending(); }

  const FlashLoader& loader() const { return loader_; }

  // The time the uploader let pass after a reply before it wrote again.
  struct Gap {
    std::string reply;  // the last reply line before that, without its line end
    Duration after;     // from the reply's last byte through to the uploader's next write
  };
  std::vector<Gap> takeGaps() { return std::exchange(gaps_, {}); }

private:
  void collectReplies();

  FlashLoader loader_;
  InboundLine inbound_;
  OutboundLine outbound_;
  std::string output_;
  std::optional<std::pair<std::string, TimePoint>> lastReplyOut_;
  std::vector<Gap> gaps_;
};

}  // namespace qrv::modem
