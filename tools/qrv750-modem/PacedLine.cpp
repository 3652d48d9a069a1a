/*
 * Gives bytes and replies their times on a serial line. Each direction queues chunks and remembers
 * when its line falls free, so a chunk starts then or at its own time, whichever is later. Inbound
 * bytes are timed one by one, outbound text as a whole.
 */
#include "PacedLine.h"

#include <algorithm>
#include <cassert>

namespace qrv::modem {

// 3 bytes at 9600 baud give 3,125,000 ns; rounding each byte down would give 3,124,998.
Duration LineTime(std::size_t bytes, int baud) {
  if (baud <= 0) return Duration::zero();
  // Ten bit times per byte, in nanoseconds, without rounding each byte on its own.
  return Duration(static_cast<std::int64_t>(bytes) * 10'000'000'000LL / baud);
}

void InboundLine::arrive(std::string_view bytes, TimePoint at) {
  if (bytes.empty()) return;
  TimePoint start = std::max(at, lineFreeAt_);
  chunks_.push_back({start, std::string(bytes)});
  pending_ += bytes.size();
  lineFreeAt_ = start + LineTime(bytes.size(), baud_);
}

TimePoint InboundLine::completeTime(std::size_t n) const {
  assert(n >= 1 && n <= pending_);
  for (const Chunk& chunk : chunks_) {
    std::size_t left = chunk.bytes.size() - chunk.taken;
    // Counts from the chunk's first bit, so bytes already taken are included.
    if (n <= left) return chunk.start + LineTime(chunk.taken + n, baud_);
    n -= left;
  }
  return lineFreeAt_;  // not reached for a valid n
}

std::uint8_t InboundLine::pop() {
  Chunk& chunk = chunks_.front();
  auto byte = static_cast<std::uint8_t>(chunk.bytes[chunk.taken++]);
  --pending_;
  // Dropping a used-up chunk at once leaves peek() an untaken byte whenever the queue is not
  // empty.
  if (chunk.taken == chunk.bytes.size()) chunks_.pop_front();
  return byte;
}

void OutboundLine::send(std::string text, TimePoint at) {
  if (text.empty()) return;
  TimePoint start = std::max(at, lineFreeAt_);
  lineFreeAt_ = start + LineTime(text.size(), baud_);
  chunks_.push_back({lineFreeAt_, std::move(text)});
}

std::string OutboundLine::takeDue(TimePoint now) {
  std::string out;
  // Done times never decrease along the queue, so the first reply not yet due ends the search.
  while (!chunks_.empty() && chunks_.front().done <= now) {
    out += chunks_.front().text;
    chunks_.pop_front();
  }
  return out;
}

std::optional<TimePoint> OutboundLine::nextDue() const {
  if (chunks_.empty()) return std::nullopt;
  return chunks_.front().done;
}

}  // namespace qrv::modem
