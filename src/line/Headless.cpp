#include "line/Headless.h"

#include <algorithm>
#include <chrono>

namespace qrv {

const char* PaceName(Pace pace) { return pace == Pace::Ticks ? "ticks" : "request"; }

std::optional<Pace> PaceNamed(std::string_view name) {
  if (name == "request") return Pace::Request;
  if (name == "ticks") return Pace::Ticks;
  return std::nullopt;
}

bool TickUntilIdle(qrv::UploadSequencer& seq, qrv::QueuedEventPump& pump, const std::function<bool()>& stop,
                   const std::function<void()>& afterTick) {
  return TickUntilIdle(seq, pump, Pacing{Pace::Ticks, 0}, stop, afterTick);
}

bool TickUntilIdle(qrv::UploadSequencer& seq, qrv::QueuedEventPump& pump, const Pacing& pacing,
                   const std::function<bool()>& stop, const std::function<void()>& afterTick) {
  using clock = std::chrono::steady_clock;
  const bool onRequest = pacing.pace == Pace::Request;
  const auto gap = std::chrono::milliseconds(std::clamp(pacing.gapMs, 0, kMaxGapMs));
  const auto interval = [&] { return std::chrono::milliseconds(seq.controls().TickIntervalMs); };
  // When the reply now waiting was first seen complete: a block's request holds its step until
  // the gap has passed since then.
  std::optional<clock::time_point> replySeen;
  // The step on a waiting reply, once its time has come, or a step that waits for nothing;
  // true when the run is idle after it.
  const auto stepOnReply = [&](clock::time_point now, clock::time_point& next, bool& idle) {
    if (onRequest && seq.WaitsForNothing()) {
      replySeen.reset();
      seq.stepNow();
    } else if (!onRequest || !seq.ReplyWaiting()) {
      replySeen.reset();
      return false;
    } else {
      if (!replySeen) replySeen = now;
      if (seq.BlockRequestAwaited() && now < *replySeen + gap) return false;
      replySeen.reset();
      seq.stepOnReply();
    }
    afterTick();
    idle = seq.Idle();
    // The waits it began count their ticks from here.
    next = clock::now() + interval();
    return true;
  };
  auto next = clock::now() + interval();
  const auto waitUntil = [&](clock::time_point now, clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (pump.waitForPending(static_cast<int>(left) + 1)) pump.processEvents();
  };
  for (;;) {
    if (stop()) return false;
    const auto now = clock::now();
    bool idle = false;
    if (stepOnReply(now, next, idle)) {
      if (idle) return true;
      continue;
    }
    // A request held for its gap: its step comes in place of any tick that falls due meanwhile.
    if (replySeen) {
      waitUntil(now, *replySeen + gap);
      continue;
    }
    if (now < next) {
      waitUntil(now, next);
      continue;
    }
    if (now > next + std::chrono::seconds(1)) next = now;  // a long step
    if (onRequest) {
      // The tick's own look at the events comes first, so that a reply arriving now is stepped
      // on as above (its gap kept) rather than by the tick.
      pump.processEvents();
      if (seq.ReplyWaiting()) continue;
      seq.tickAfterEvents();
    } else {
      seq.tick();
    }
    afterTick();
    if (seq.Idle()) return true;
    next += interval();
  }
}

}  // namespace qrv
