/*
 * Runs the sequencer's ticks against a steady clock, handling port events while it waits for the
 * next one.
 */
#include "line/Headless.h"

#include <chrono>

namespace qrv {

bool TickUntilIdle(qrv::UploadSequencer& seq, qrv::QueuedEventPump& pump, const std::function<bool()>& stop,
                   const std::function<void()>& afterTick) {
  using clock = std::chrono::steady_clock;
  auto next = clock::now();
  for (;;) {
    next += std::chrono::milliseconds(seq.controls().TickIntervalMs);
    for (auto now = clock::now(); now < next && !stop(); now = clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
      // The cast drops fractions: 0.4 ms left becomes 0, and the added 1 keeps the loop from
      // spinning.
      if (pump.waitForPending(static_cast<int>(left) + 1)) pump.processEvents();
    }
    if (stop()) return false;
    // Over a second behind, the missed ticks are dropped; a smaller lag is made up by ticks
    // without a wait.
    if (clock::now() > next + std::chrono::seconds(1)) next = clock::now();  // a long step
    seq.tick();
    afterTick();
    if (seq.SequencerState() == 0) return true;
  }
}

}  // namespace qrv
