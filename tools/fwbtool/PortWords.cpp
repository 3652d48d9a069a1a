#include "PortWords.h"

#include <cstdio>
#include <utility>

#include "serial/NetAddress.h"

namespace fwbtool {

using namespace qrv;

namespace {

std::string Blocks(int n) { return std::to_string(n) + (n == 1 ? " block" : " blocks"); }

}  // namespace

PortPhase PhaseOf(const PortView& v) {
  using Phase = PortPhase;
  if (v.done) return Phase::Done;
  if (v.opening) return Phase::Opening;
  switch (v.state) {
    case SeqState::BlankImage: case SeqState::ImportHex: case SeqState::CreateUpload: case SeqState::BuildUpload:
      return Phase::Converting;
    case SeqState::SendUploadCommand: case SeqState::AwaitReady:
      return Phase::Waiting;
    case SeqState::SendGo: case SeqState::AwaitErasing: case SeqState::ShowErasing: case SeqState::AwaitEraseEnd:
    case SeqState::JudgeEraseReply:
      return Phase::Erasing;
    case SeqState::AwaitErrorBlock: case SeqState::ShowErrorBlock:
      return Phase::EraseError;
    case SeqState::StartTransfer: case SeqState::AwaitBlockRequest: case SeqState::ReplyTaken: case SeqState::ResendBlock:
      return Phase::Sending;
    case SeqState::SendUploadDone: case SeqState::AwaitThankYou: case SeqState::UploadComplete:
      return Phase::Confirming;
    default:
      return Phase::Starting;  // between the steps: nothing new to say
  }
}

std::string EndWords(Outcome outcome, const qrv::RunEnd& end) {
  switch (outcome) {
    case Outcome::Complete: return "the modem has the firmware";
    case Outcome::ConnectionLost: return "the line to the modem was lost";
    case Outcome::NotOpened: return "the port did not open";
    case Outcome::Interrupted: return "stopped";
    case Outcome::Failed: case Outcome::TimedOut: break;
  }
  switch (end.how) {
    case Ending::Failed: return "the modem answered FAILED to a block";
    case Ending::UnexpectedReply: return "the modem's reply to the erase was neither COMPLETE nor ERASE ERROR";
    case Ending::TimedOut:
      switch (end.where) {
        case SeqState::AwaitReady: return "the modem never answered the upload command";
        case SeqState::AwaitErasing: case SeqState::AwaitEraseEnd: case SeqState::AwaitErrorBlock:
          return "the modem did not finish erasing";
        case SeqState::AwaitBlockRequest: return "the modem stopped asking for blocks";
        case SeqState::AwaitThankYou: return "the modem did not confirm the upload";
        default: return "the modem did not answer in time";
      }
    case Ending::LineLost: return "the line to the modem was lost";
    case Ending::NotOpened: return "the port did not open";
    default: break;
  }
  // Stopped by the time of --give-up-after, or by an error said as it came.
  return outcome == Outcome::TimedOut ? "given up (--give-up-after)" : "a step failed, as said above";
}

std::string OutcomeLine(Outcome outcome, const qrv::RunEnd& end, int blocksSent, int blockCount, int resends,
                        double seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%.1f", seconds);
  std::string text = std::string(OutcomeText(outcome)) + ": " + EndWords(outcome, end) + ", " +
                     std::to_string(blocksSent) + " of " + Blocks(blockCount);
  if (resends > 0) text += ", " + std::to_string(resends) + (resends == 1 ? " resend" : " resends");
  return text + " in " + time + " s";
}

std::string StatusWords(const PortView& v) {
  switch (PhaseOf(v)) {
    case PortPhase::Starting: return "starting";
    case PortPhase::Opening: return "opening";
    case PortPhase::Converting: return "converting the firmware";
    case PortPhase::Waiting: return "waiting for the modem to answer";
    case PortPhase::Erasing: return "the modem is erasing its flash";
    case PortPhase::EraseError: return "erase error; erasing goes on";
    case PortPhase::Sending: return "sending";
    case PortPhase::Confirming: return "waiting for the modem to confirm";
    case PortPhase::Done: return std::string(OutcomeText(v.outcome)) + ": " + EndWords(v.outcome, v.end);
  }
  return {};
}

PortSteps::PortSteps(int port, std::string baud, bool prefixed) : port_(port), baud_(std::move(baud)), prefixed_(prefixed) {}

bool PortSteps::said(Phase phase) const { return (saidPhases_ & (1u << static_cast<unsigned>(phase))) != 0; }

std::vector<PortSteps::Line> PortSteps::take(const PortView& v) {
  std::vector<Line> lines;
  // A port whose thread has not named its device yet has nothing to say.
  const Phase phase = PhaseOf(v) == Phase::Opening && v.device.empty() ? Phase::Starting : PhaseOf(v);
  const bool moved = phase != phase_ && phase != Phase::Starting;
  // The views are looked at now and then: a step passed in between is still said, in order.
  if (moved) {
    if (phase > Phase::Opening && !said(Phase::Opening) && !v.device.empty()) say(Phase::Opening, v, lines);
    if (phase > Phase::Waiting && v.pastReady && !said(Phase::Waiting)) say(Phase::Waiting, v, lines);
    if (phase > Phase::EraseError && v.pastReady && v.blocksSent > 0 && !said(Phase::Erasing)) {
      say(Phase::Erasing, v, lines);
    }
  }
  if ((phase == Phase::Sending || (phase > Phase::Sending && v.blocksSent > 0)) && v.blocksSent != lastSent_) {
    lastSent_ = v.blocksSent;
    lines.push_back({"block " + std::to_string(v.blocksSent) + " of " + std::to_string(v.blockCount), true,
                     v.percent, v.blocksSent});
  }
  if (moved) say(phase, v, lines);
  return lines;
}

void PortSteps::say(Phase phase, const PortView& v, std::vector<Line>& lines) {
  const Phase was = phase_;
  phase_ = phase;
  saidPhases_ |= 1u << static_cast<unsigned>(phase);
  auto line = [&lines](std::string text) { lines.push_back({std::move(text)}); };
  switch (phase) {
    case Phase::Opening: {
      const std::string label = PortLabel(port_);
      const bool named = !v.device.empty() && v.device != label;
      if (prefixed_) line("opening " + (named ? v.device + " " : std::string()) + "at " + baud_ + " baud");
      else line("opening " + label + (named ? " (" + v.device + ")" : std::string()) + " at " + baud_ + " baud");
      break;
    }
    case Phase::Converting: line("converting the firmware"); break;
    case Phase::Waiting:
      line("waiting for the modem to answer" +
           (v.blockCount > 0 ? " (" + Blocks(v.blockCount) + " to send)" : std::string()));
      break;
    case Phase::Erasing:
      if (was != Phase::EraseError) line("the modem is erasing its flash");
      break;
    case Phase::EraseError: line("the modem reports an erase error; erasing goes on"); break;
    case Phase::Confirming:
      line((v.blockCount == 1 ? std::string("the block") : "all " + Blocks(v.blockCount)) +
           " sent; waiting for the modem to confirm");
      break;
    case Phase::Done:
      line(OutcomeLine(v.outcome, v.end, v.blocksSent, v.blockCount, v.resends, v.seconds));
      break;
    case Phase::Starting: case Phase::Sending: break;
  }
}

}  // namespace fwbtool
