#pragma once
// What a port is doing and how its run ended, in fwbtool's own words, from the sequencer's
// values (its state, how the run ended, the blocks). Every line fwbtool upload prints of a port
// comes from here, whatever the count of ports or the output; the window's labels stay in the
// report's texts and the capture file.
#include <string>
#include <vector>

#include "line/LineRun.h"
#include "line/PortUpload.h"

namespace fwbtool {

// A port's step as fwbtool names it, in the order they come.
enum class PortPhase { Starting, Opening, Converting, Waiting, Erasing, EraseError, Sending, Confirming, Done };
PortPhase PhaseOf(const qrv::PortView& view);

// Why a run ended: "the modem has the firmware", "the modem never answered the upload
// command", "the port did not open", ...
std::string EndWords(qrv::Outcome outcome, const qrv::RunEnd& end);

// The line that ends a port's run: "complete: the modem has the firmware, 40 of 40 blocks in
// 3.1 s" (resends counted when there were some).
std::string OutcomeLine(qrv::Outcome outcome, const qrv::RunEnd& end, int blocksSent, int blockCount, int resends,
                        double seconds);

// What the port is doing now, short, for its live line: "opening", "waiting for the modem to
// answer", "erasing", ...; once it has ended, its outcome and EndWords.
std::string StatusWords(const qrv::PortView& view);

// Follows one port's views and says each of its steps once, in order, even one passed between
// two looks: opening, converting, waiting for the modem, erasing, each new count of blocks sent
// (as progress), confirming, and the outcome.
class PortSteps {
public:
  struct Line {
    std::string text;
    bool progress = false;  // "block n of m"; percent is the gauge's
    int percent = 0;
    int blocksSent = 0;
  };

  // `port` and `baud` name the port in its opening line; `prefixed`: each line goes out after the
  // port's name, so the opening line names only its device.
  PortSteps(int port, std::string baud, bool prefixed);

  // The lines that `view` adds to what was said.
  std::vector<Line> take(const qrv::PortView& view);

private:
  using Phase = PortPhase;
  bool said(Phase phase) const;
  void say(Phase phase, const qrv::PortView& v, std::vector<Line>& lines);

  int port_;
  std::string baud_;
  bool prefixed_;
  Phase phase_ = Phase::Starting;
  unsigned saidPhases_ = 0;
  int lastSent_ = -1;
};

}  // namespace fwbtool
