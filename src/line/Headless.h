#pragma once
// What stands in for the window when a line (fwbtool upload, the production line window) runs the
// sequencer. A file chooser answers OK with the name it was given. Timer1 ticks the sequencer on a
// real clock at the interval it asks for, and the port's events are handled between ticks as a
// window's event loop would. The upload benchmark drives the sequencer through the same.
// Failures: none of its own; the sequencer's show as its RunEnd and error box.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/EventPump.h"
#include "sequencer/SequencerHooks.h"
#include "sequencer/UploadSequencer.h"

namespace qrv {

class GivenFile final : public qrv::FileChooser {
public:
  explicit GivenFile(std::string name) : name_(std::move(name)) {}
  void SetFilter(const std::string&) override {}
  bool Execute(std::string& chosen) override {
    chosen = name_;
    return true;
  }

private:
  std::string name_;
};

// How a line's runner paces the dialogue with the loader.
enum class Pace {
  // A step as soon as the reply it waits for is there, blocks and command lines in one write:
  // for a loader that takes a block as soon as it has asked for it.
  Request,
  // The window's pacing: one step per tick, one byte per write.
  Ticks,
};
struct Pacing {
  Pace pace = Pace::Request;
  // Request pacing: each block leaves no sooner than this long after the line that asked for it.
  int gapMs = 0;
};
inline constexpr int kMaxGapMs = 50;
// "request", "ticks"
const char* PaceName(Pace pace);
std::optional<Pace> PaceNamed(std::string_view name);

// Ticks until the sequencer is idle again (true), or until stop() holds between ticks
// (false), paced as the window paces it. afterTick runs after every tick.
bool TickUntilIdle(qrv::UploadSequencer& seq, qrv::QueuedEventPump& pump, const std::function<bool()>& stop,
                   const std::function<void()>& afterTick);
// The same with the pacing given. With Request pacing a reply that is there is stepped on at
// once, after the gap for a block's request. So is a step that waits for nothing: opening the
// port and its report, the file's, the first upload command. The ticks go on from that step, so
// that a wait it begins still lasts its whole count of ticks. afterTick runs after those steps
// too.
// The sequencer must have been made with wholeWrites as the pacing says (WholeWrites).
bool TickUntilIdle(qrv::UploadSequencer& seq, qrv::QueuedEventPump& pump, const Pacing& pacing,
                   const std::function<bool()>& stop, const std::function<void()>& afterTick);
// Whether the sequencer of a run so paced writes its blocks and command lines whole.
inline bool WholeWrites(const Pacing& pacing) { return pacing.pace == Pace::Request; }

}  // namespace qrv
