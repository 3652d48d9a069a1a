#pragma once
// One port's sequencer without a window, as the line's runner and the upload benchmark build it:
// the queue of the port's events, the port, the hooks and the sequencer, wired as the window
// wires them, and the clicks of a run.
// Failures: the port's and the sequencer's error boxes go to serialError and stepError as text; the
// sequencer's RunEnd says how the run ended.
#include <functional>
#include <string>

#include "convert/FirmwareNames.h"
#include "line/Headless.h"
#include "platform/EventPump.h"
#include "sequencer/SequencerHooks.h"
#include "sequencer/UploadSequencer.h"
#include "serial/TSerial.h"

namespace qrv {

class HeadlessSession {
public:
  struct Setup {
    int port = 1;
    std::string baud = "38400";
    int type = 0;  // 0 "M+C", 1 "BULK"
    std::string file;
    std::string deviceDir;  // empty: the port's default
    Pacing pacing;
    ExtensionRule extensionRule = ExtensionRule::LastDot;
    // Before the sequencer reads what the port received.
    std::function<void()> heard;
    // As each tick begins, before it lets the pending events run.
    std::function<void()> tickStarts;
  };
  using Text = std::function<void(const std::string& text)>;

  // serialError gets the port's error boxes, stepError the sequencer's.
  HeadlessSession(const Setup& setup, CaptureSink& capture, Text serialError, Text stepError);
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  QueuedEventPump& pump() { return pump_; }
  TSerial& serial() { return serial_; }
  UploadSequencer& seq() { return seq_; }
  const UploadSequencer& seq() const { return seq_; }

  // How the clicks of a run came out.
  enum class Clicked {
    Ran,          // Start Upload was clicked and the run went to its end
    Stopped,      // stop held between two ticks
    NotOpened,    // the port did not open
    FileRefused,  // the file was not taken, or a box came while it was
  };
  // The operator's clicks of a run: Upload (the port opens), Choose File (the file is taken),
  // Start Upload, each followed by ticks, paced as set up, until the sequencer is idle again.
  // afterClick runs after each click, afterTick after every tick.
  Clicked runClicks(const std::function<bool()>& stop, const std::function<void()>& afterClick,
                    const std::function<void()>& afterTick);

private:
  // The pump a tick lets run: the port's queue, with the start of each tick told.
  class TickPump final : public EventPump {
  public:
    TickPump(QueuedEventPump& inner, std::function<void()> starts) : inner_(inner), starts_(std::move(starts)) {}
    bool invokeAndWait(std::function<void()> handler, std::stop_token stop) override {
      return inner_.invokeAndWait(std::move(handler), std::move(stop));
    }
    void processEvents() override {
      if (starts_) starts_();
      inner_.processEvents();
    }

  private:
    QueuedEventPump& inner_;
    std::function<void()> starts_;
  };

  bool tickUntilIdle(const std::function<bool()>& stop, const std::function<void()>& afterTick);

  Pacing pacing_;
  int boxes_ = 0;  // of the port and the sequencer
  QueuedEventPump pump_;
  TickPump tickPump_;
  TSerial serial_;
  NoCommsSettings settings_;
  GivenFile chooser_;
  UploadSequencer seq_;
};

}  // namespace qrv
