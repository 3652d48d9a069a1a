/*
 * Builds a sequencer and its port and plays the operator's part by calling its click handlers.
 * Port events queue in pump_, and a tick of the sequencer runs them through tickPump_. Both error
 * callbacks count into boxes_, which runClicks compares around the file choice to tell a refused
 * file from a taken one.
 */
#include "line/HeadlessSession.h"

#include <utility>

namespace qrv {

// Members are built in the order the class declares them: pump_ must stand before tickPump_ and
// serial_, and all of these before seq_, which is handed them here.
HeadlessSession::HeadlessSession(const Setup& setup, CaptureSink& capture, Text serialError, Text stepError)
    : pacing_(setup.pacing),
      tickPump_(pump_, setup.tickStarts),
      serial_(pump_,
              [this, serialError = std::move(serialError)](const std::string& text) {
                ++boxes_;
                serialError(text);
              }),
      chooser_(setup.file),
      seq_({tickPump_, serial_,
            [this, stepError = std::move(stepError)](const std::string& text) {
              ++boxes_;
              stepError(text);
            },
            capture, settings_, chooser_, LocalTimeOfDay, DecimalSeparator(), WholeWrites(setup.pacing),
            setup.extensionRule}) {
  serial_.setDataBits(d8bit);
  serial_.setCheckParity(false);
  if (!setup.deviceDir.empty()) serial_.setDeviceDirectory(setup.deviceDir);
  serial_.OnRxData = [this, heard = setup.heard] {
    if (heard) heard();
    seq_.ReadMessage();
  };
  Controls& c = seq_.controls();
  c.CommPortBoxText = std::to_string(setup.port);
  c.BaudRateBoxText = setup.baud;
  c.UpTypeIndex = setup.type;
  // Settings are not stored from a line: a scripted upload must not change the port the window
  // offers next time.
}

bool HeadlessSession::tickUntilIdle(const std::function<bool()>& stop, const std::function<void()>& afterTick) {
  return TickUntilIdle(seq_, pump_, pacing_, stop, afterTick);
}

HeadlessSession::Clicked HeadlessSession::runClicks(const std::function<bool()>& stop,
                                                    const std::function<void()>& afterClick,
                                                    const std::function<void()>& afterTick) {
  seq_.Btn2UploadClick();
  afterClick();
  if (!tickUntilIdle(stop, afterTick)) return Clicked::Stopped;
  if (!serial_.IsOpen()) return Clicked::NotOpened;

  // Counted after the port has opened, so a box from the opening is not blamed on the file.
  const int boxesBefore = boxes_;
  seq_.BtnChooseFileClick();
  afterClick();
  if (boxes_ != boxesBefore) return Clicked::FileRefused;
  // A click that leaves the sequencer idle needs no ticks; otherwise a box may still come during
  // them, hence the second comparison below.
  if (!seq_.Idle() && !tickUntilIdle(stop, afterTick)) return Clicked::Stopped;
  if (boxes_ != boxesBefore || !seq_.controls().BtnStartRun) return Clicked::FileRefused;

  seq_.BtnStartRunClick();
  afterClick();
  if (!tickUntilIdle(stop, afterTick)) return Clicked::Stopped;
  return Clicked::Ran;
}

}  // namespace qrv
