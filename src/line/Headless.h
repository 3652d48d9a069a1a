#pragma once
// What stands in for the window when a line (fwbtool upload, the production line window) runs the
// sequencer: a file chooser that answers OK with the name it was given, and Timer1, ticking the
// sequencer on a real clock at the interval it asks for while the port's events are handled between
// ticks as a window's event loop would. The upload benchmark drives the sequencer through the same.
#include <functional>
#include <string>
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

// Ticks until the sequencer is idle again (true), or until stop() holds between ticks
// (false). afterTick runs after every tick.
bool TickUntilIdle(qrv::UploadSequencer& seq, qrv::QueuedEventPump& pump, const std::function<bool()>& stop,
                   const std::function<void()>& afterTick);

}  // namespace qrv
