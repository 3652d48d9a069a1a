#include "SimulatedModem.h"

#include <algorithm>
#include <utility>

namespace qrv::modem {

SimulatedModem::SimulatedModem(const ModemOptions& options)
    : loader_(options), inbound_(options.baud), outbound_(options.baud) {}

void SimulatedModem::receive(std::string_view bytes, TimePoint at) {
  if (lastReplyOut_ && !bytes.empty()) {
    gaps_.push_back({lastReplyOut_->first, at - lastReplyOut_->second});
    lastReplyOut_.reset();
  }
  inbound_.arrive(bytes, at);
}

void SimulatedModem::advance(TimePoint now) {
  // Bytes and timers in the order of their times, so that a block that stalled is dropped
  // before a byte that came later, and every reply carries the time of its cause.
  for (;;) {
    std::optional<TimePoint> byteAt;
    if (!inbound_.empty()) byteAt = inbound_.completeTime(1);
    std::optional<TimePoint> timerAt = loader_.nextTimer();
    if (timerAt && *timerAt <= now && (!byteAt || *timerAt <= *byteAt)) {
      loader_.advance(*timerAt);
    } else if (byteAt && *byteAt <= now) {
      loader_.receive(inbound_.pop(), *byteAt);
    } else {
      break;
    }
    collectReplies();
  }
  const std::string due = outbound_.takeDue(now);
  if (due.size() >= 2) {
    // The last line handed over: the one the uploader answers.
    const std::size_t start = due.rfind('\n', due.size() - 2);
    std::string line = due.substr(start == std::string::npos ? 0 : start + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lastReplyOut_.emplace(std::move(line), now);
  }
  output_ += due;
}

void SimulatedModem::collectReplies() {
  for (Reply& reply : loader_.takeReplies()) outbound_.send(std::move(reply.text), reply.at);
}

std::string SimulatedModem::takeOutput() { return std::exchange(output_, {}); }

std::vector<UploadEvent> SimulatedModem::takeEvents() { return loader_.takeEvents(); }

std::optional<TimePoint> SimulatedModem::nextWake() const {
  std::optional<TimePoint> wake = loader_.nextTimer();
  auto consider = [&wake](std::optional<TimePoint> t) {
    if (t && (!wake || *t < *wake)) wake = t;
  };
  if (!inbound_.empty()) {
    // Wake when the loader could act: at the end of a block, not at each of its bytes.
    consider(inbound_.completeTime(std::min(loader_.bytesBeforeAction(inbound_.peek()), inbound_.pending())));
  }
  consider(outbound_.nextDue());
  return wake;
}

}  // namespace qrv::modem
