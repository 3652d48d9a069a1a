#pragma once
// The upload sequencer: the tick-driven state machine that opens the port, prepares the
// chosen firmware file, runs the line dialogue with the modem's flash loader and sends the
// blocks; and the run commands behind the window's buttons. It never waits for the modem
// inside a step: waiting states look into ReceiveBuffer once per tick.
// Failures: a file or number error ends the run with one error box. RunEnd says how and where every
// run ended.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "convert/Conversion.h"
#include "convert/FirmwareNames.h"
#include "convert/UploadFile.h"
#include "platform/BinaryFile.h"
#include "platform/EventPump.h"
#include "sequencer/Controls.h"
#include "sequencer/SequencerHooks.h"
#include "sequencer/TimeTexts.h"
#include "serial/TSerial.h"

namespace qrv {

// The step the next tick runs. The numbers are fixed: the capture file writes them ("[pn]").
enum class SeqState : std::int32_t {
  Idle = 0,
  OpenPort = 5,
  AwaitPort = 6,
  ShowPortReport = 10,
  ShowFileReady = 42,
  SendUploadCommand = 44,
  AwaitReady = 45,
  SendGo = 54,
  AwaitErasing = 55,
  ShowErasing = 56,
  AwaitEraseEnd = 57,
  JudgeEraseReply = 58,
  AwaitErrorBlock = 59,
  ShowErrorBlock = 60,
  StartTransfer = 66,
  AwaitBlockRequest = 67,
  ReplyTaken = 68,  // a marker inside the transfer's step: no tick finds it
  SendUploadDone = 73,
  AwaitThankYou = 74,
  UploadComplete = 75,
  ShowComplete = 82,
  ShowHalted = 88,
  ShowTimedOut = 99,
  ShowUnknownExtension = 102,
  BlankImage = 104,
  ImportHex = 112,
  CreateUpload = 123,
  BuildUpload = 124,
  ResendBlock = 999,
};

// How a run ended, for the layers above: the labels are the operator's, not an interface.
enum class Ending : std::int32_t {
  None,              // no run has ended since a run command began one
  Complete,          // the modem said THANK YOU: "Software Upload complete"
  Failed,            // the modem answered FAILED to a block: "Upload failed", "Upload HALTED..."
  UnexpectedReply,   // an erase reply with neither ERASE ERROR nor COMPLETE: "unexpected response: "
  TimedOut,          // a wait ran out: "Timed out " and its WaitLabel
  LineLost,          // the port reported a hang-up: "Connection to the modem lost, upload stopped"
  NotOpened,         // "Port did not open on ..."
  StepFailed,        // a file or number error ended a step, with its error box
  ConversionFailed,  // the same in a conversion step: "Preparing input file stopped, ..."
  UnknownFile,       // "Unexpected file extension (...), choose another file"
  CommandFailed,     // a run command's file or number error (a ready file refused), its box shown
  Stopped,           // Go Back to Start while a run was under way
};

struct RunEnd {
  Ending how = Ending::None;
  // The state whose wait or judgment ended the run: the wait that ran out (AwaitPort for a port
  // that did not open), the step that failed or found the line lost, the state Go Back to Start
  // stopped; AwaitThankYou for a complete run, AwaitBlockRequest for FAILED.
  SeqState where = SeqState::Idle;
  bool operator==(const RunEnd&) const = default;
};

// A text the sequencer shows to tell the desktop window's operator which button to press next
// ("Click on <Close> button"). A line has no such buttons.
bool Instruction(const std::string& text);

class UploadSequencer {
public:
  using ErrorBox = std::function<void(const std::string& text)>;
  using Clock = std::function<TimeOfDay()>;

  struct Hooks {
    EventPump& pump;  // step 1 of the tick: let pending window events run
    TSerial& serial;
    ErrorBox errorBox;  // modal box captioned with the application title
    CaptureSink& capture;
    CommsSettingsStore& settings;
    FileChooser& chooser;
    Clock clock = LocalTimeOfDay;
    std::string decimalSeparator = DecimalSeparator();
    // For a line's runner: a command line and a block each go out in one write bound on
    // progress (TSerial::WriteWhole). The window writes them one byte per write.
    bool wholeWrites = false;
    // How a chosen file's name tells its kind: the window's first dot, or the last extension of
    // fwbtool and the line window.
    ExtensionRule extensionRule = ExtensionRule::FirstDot;
  };

  explicit UploadSequencer(Hooks hooks);

  // One step (Timer1Timer). A tick that falls due while a step or a run command is still
  // under way (an error box or the file chooser is open) starts nothing.
  void tick();
  // The same tick for a runner that has just let the pending events run itself: it runs the
  // step on what ReceiveBuffer holds now, with nothing arriving in between.
  void tickAfterEvents();

  // For a line's runner that steps as soon as a reply is there. Whether the state waits for a
  // reply (the handshake's READY, a reply line of the erase, the transfer or THANK YOU) and
  // ReceiveBuffer already holds it, so that its wait would end on this step.
  bool ReplyWaiting() const;
  // When ReplyWaiting: runs that wait's step at once, between ticks. Then it runs the steps that
  // follow without waiting (sending GO, the erase's texts, preparing block 1, a resend, UPLOAD
  // DONE, the end), until the sequencer waits again or is idle. Each runs as a tick would run it,
  // capture's state line included. A step run so counts no tick of its wait: WaitTicks counts
  // ticks alone, so that every timeout keeps its length in time. False, running nothing,
  // otherwise. The caller has just let the pending events run.
  bool stepOnReply();
  // For the same runner: whether the state's step waits for nothing, so that a tick would only
  // delay it. True for every step but idle and the waits for the modem (READY, the reply
  // lines); the wait for the port is none, since OpenPort has answered before it: a port that
  // did not open does not open by waiting.
  bool WaitsForNothing() const;
  // When WaitsForNothing: runs that step at once, between ticks, and the steps that follow it
  // without waiting, as stepOnReply does; the wait for the port then ends on its first step,
  // open or not. The handshake's repeats of the upload command are still one a tick. False,
  // running nothing, otherwise.
  bool stepNow();

  // Run commands.
  void Btn2UploadClick();
  void BtnChooseFileClick();
  void BtnStartRunClick();
  void BtnRepeatUploadClick();
  void BtnBackToStartClick();

  // Handler of the port's OnRxData.
  void ReadMessage();
  // ReceiveBuffer keeps at most the newest this many characters. A reply line is at most 125
  // characters from its token, and a modem says nothing after a reply until it is answered. A
  // serial line at 115200 baud takes almost 6 s to bring this much more. Only a line that
  // floods the port fills it, and then the oldest of the flood go first.
  static constexpr std::size_t kReceiveBufferLimit = 64 * 1024;

  Controls& controls() { return controls_; }
  const Controls& controls() const { return controls_; }

  SeqState State() const { return state_; }
  void setState(SeqState state) { state_ = state; }
  // The state as the capture file writes it, for tests.
  int SequencerState() const { return static_cast<int>(state_); }
  void setSequencerState(int state) { state_ = static_cast<SeqState>(state); }

  // How the last run ended; None while one goes on.
  const RunEnd& runEnd() const { return runEnd_; }
  bool Idle() const { return state_ == SeqState::Idle; }
  // The modem has answered READY in this upload run (from that step to the next Start Upload).
  bool PastReady() const { return pastReady_; }
  // The transfer waits for the modem's request for a block (or a resend).
  bool BlockRequestAwaited() const { return state_ == SeqState::AwaitBlockRequest; }
  // This run's blocks are going out and its end is still to come: Label2 shows "Sending block ".
  bool BlocksOnTheirWay() const;

  int WaitTicks() const { return waitTicks_; }
  int WaitLimit() const { return waitLimit_; }
  int HandshakeAttempts() const { return handshakeAttempts_; }
  const std::string& WaitLabel() const { return waitLabel_; }
  const std::string& LastReply() const { return lastReply_; }
  const std::string& ReceiveBuffer() const { return receiveBuffer_; }
  int BlockCount() const { return blockCount_; }
  int BlocksSent() const { return blocksSent_; }
  // Blocks of this run sent again (on RESEND or after an unanswered or unknown reply); a block
  // whose write failed was not.
  int Resends() const { return resends_; }
  int UploadBaud() const { return uploadBaud_; }
  const std::string& ChosenFileName() const { return chosenFileName_; }
  const FirmwareNames& Names() const { return names_; }
  // Data bytes of the last Intel HEX file converted that lie beyond the flash (never uploaded).
  std::uint64_t BytesBeyondImage() const { return conversion_.result().bytesBeyondImage; }
  const UploadBlock& BlockBuffer() const { return blockBuffer_; }
  bool Busy() const { return busy_; }

  // Line dialogue, public for the transfer step and for tests.
  std::string WaitForReply(const std::string& token, SeqState timeoutState, SeqState foundState);
  void SendCommand(const std::string& command);
  void SendCommandAndAdvance(const std::string& command);
  bool SendBlockBuffer();  // whether every byte was written
  void SendNextBlock();
  void AcceptChosenFile();
  void LoadUploadFile();

private:
  void step(SeqState state);
  // Steps 2 and 3 of the tick: the state line of capture and the step of SequencerState.
  void runStep();
  // stepOnReply and stepNow: the step of the state and those after it up to the next wait.
  void stepOnward();
  void stepTransfer();  // state 67
  void stepResend();    // state 999
  void sendUploadCommand();
  // Checks the open block upload file (a ready one or the one just converted) and notes what
  // was checked; a file unfit for upload is a file error.
  void checkUploadFile();
  // Reads the next block into the block buffer; a block that is short or no longer the one
  // checked is a file error, so no stale or unchecked bytes reach the modem.
  void readCheckedBlock();
  std::string ChangedText(const std::string& what) const;
  void showFailedStep(SeqState state);
  // Ends the run in state `where` with its lost-line texts when the port has reported a hang-up.
  bool endRunIfLineLost(SeqState where);
  // A wait's step: what its timeout shows and where it ran out.
  void waitingFor(SeqState state, const char* label);
  // Ending a run that has not ended yet (a failed step after THANK YOU leaves it complete).
  void endUnended(Ending how, SeqState where);
  // Puts the files the conversion made in place (the image file, when it made one, and the block
  // upload file), then opens the block upload file for reading.
  void placeConvertedFiles();
  // Runs body with ticks held off; a file or number error ends it with one error box.
  bool guarded(const std::function<void()>& body);
  // A run command's body, guarded; one that fails ends its run as CommandFailed.
  void runCommand(const std::function<void()>& body);

  Hooks hooks_;
  Controls controls_;

  SeqState state_ = SeqState::Idle;
  RunEnd runEnd_;
  SeqState waitState_ = SeqState::Idle;  // the wait whose label waitLabel_ holds
  bool pastReady_ = false;
  int waitTicks_ = 0;
  int waitLimit_ = 0;
  int portOpenTicks_ = 0;
  int handshakeAttempts_ = 0;
  std::string waitLabel_;
  std::string lastReply_;
  TimeOfDay runStartTime_ = 0;
  TimeOfDay runEndTime_ = 0;
  int uploadBaud_ = 0;
  int blockCount_ = 0;
  int blocksSent_ = 0;
  int resends_ = 0;
  bool busy_ = false;
  bool countTicks_ = true;  // false while stepOnReply or stepNow runs steps between ticks

  std::string receiveBuffer_;
  UploadBlock blockBuffer_{};
  // False from the handshake of a run until its first block was read: a resend before then
  // would send a block of no run (or of an earlier firmware) into the freshly erased flash.
  bool blockBufferOfThisRun_ = false;

  std::string chosenFileName_;
  FirmwareNames names_;
  // The chosen file's conversion, a step per state (BlankImage to BuildUpload).
  Conversion conversion_;
  // Open from its check to the end of the run: another file renamed over the name meanwhile
  // is not what is sent. What it held when checked (its size, a digest of each block) tells
  // a change made in place.
  BinaryFile uploadFile_;
  std::int64_t checkedSize_ = 0;
  std::vector<std::uint64_t> checkedBlocks_;
};

}  // namespace qrv
