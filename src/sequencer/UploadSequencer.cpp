#include "UploadSequencer.h"

#include <stdexcept>
#include <utility>

#include "convert/ImageFile.h"
#include "convert/UploadFileCheck.h"
#include "platform/FileError.h"
#include "sequencer/IntegerValue.h"

namespace qrv {

namespace {
constexpr char kCR = '\r';
constexpr char kClickOnStartUpload[] = "Click on <Start Upload> button";
constexpr char kClickOnClose[] = "Click on <Close> button";

void Show(LabelState& label, std::string text) { label.text = std::move(text); }
void Show(LabelState& label, std::string text, Colour colour) {
  label.text = std::move(text);
  label.colour = colour;
}
void Show(LabelState& label, std::string text, Colour colour, int pointSize) {
  Show(label, std::move(text), colour);
  label.pointSize = pointSize;
}

// FNV-1a over the whole record: tells a block rewritten in place from the one checked.
std::uint64_t BlockDigest(const UploadBlock& block) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : block) h = (h ^ b) * 1099511628211ull;
  return h;
}
}  // namespace

bool Instruction(const std::string& text) { return text == kClickOnStartUpload || text == kClickOnClose; }

UploadSequencer::UploadSequencer(Hooks hooks) : hooks_(std::move(hooks)) {}

bool UploadSequencer::guarded(const std::function<void()>& body) {
  const bool wasBusy = std::exchange(busy_, true);
  try {
    body();
    busy_ = wasBusy;
    return true;
  } catch (const std::exception& e) {
    // A file or number error ends the handler or step where it happened; the box is modal
    // and ticks that fall due meanwhile find busy_ set and start nothing.
    hooks_.errorBox(e.what());
  }
  busy_ = wasBusy;
  return false;
}

void UploadSequencer::tick() {
  if (busy_) return;
  // Pending window events first: button handlers and the data-received handler.
  if (!guarded([&] { hooks_.pump.processEvents(); })) return;
  runStep();
}

void UploadSequencer::tickAfterEvents() {
  if (!busy_) runStep();
}

void UploadSequencer::runStep() {
  const SeqState state = state_;
  const bool done = guarded([&] {
    if (hooks_.capture.CaptureOn()) hooks_.capture.WriteCaptureLine(std::to_string(static_cast<int>(state)), "[pn]");
    step(state);
  });
  if (!done) showFailedStep(state);
}

namespace {
// The token each waiting state looks for in ReceiveBuffer; null for a state that waits for none.
const char* WaitedToken(SeqState state) {
  switch (state) {
    case SeqState::AwaitReady: return "READY";
    case SeqState::AwaitErasing: return "ERASING";
    case SeqState::AwaitEraseEnd: return "ERASE";
    case SeqState::AwaitErrorBlock: return "BLOCK";
    case SeqState::AwaitBlockRequest: return "\r";
    case SeqState::AwaitThankYou: return "THANK YOU";
    default: return nullptr;
  }
}

// Where the reply line for token ends in buffer: its carriage return, at most 125 characters
// from the start of the first occurrence of the token; npos while there is none.
std::size_t ReplyLineEnd(const std::string& buffer, const std::string& token) {
  const std::size_t f = buffer.find(token);
  if (f == std::string::npos) return std::string::npos;
  const std::size_t p = buffer.substr(f, 125).find(kCR);
  return p == std::string::npos ? std::string::npos : f + p;
}
}  // namespace

bool UploadSequencer::ReplyWaiting() const {
  const char* token = WaitedToken(state_);
  if (busy_ || token == nullptr) return false;
  // The handshake takes READY anywhere, without a line.
  if (state_ == SeqState::AwaitReady) return receiveBuffer_.find(token) != std::string::npos;
  return ReplyLineEnd(receiveBuffer_, token) != std::string::npos;
}

bool UploadSequencer::stepOnReply() {
  if (!ReplyWaiting()) return false;
  stepOnward();
  return true;
}

bool UploadSequencer::WaitsForNothing() const {
  if (busy_) return false;
  switch (state_) {
    case SeqState::OpenPort: case SeqState::AwaitPort: case SeqState::ShowPortReport: case SeqState::ShowFileReady:
    case SeqState::SendUploadCommand: case SeqState::SendGo: case SeqState::ShowErasing:
    case SeqState::JudgeEraseReply: case SeqState::ShowErrorBlock: case SeqState::StartTransfer:
    case SeqState::SendUploadDone: case SeqState::UploadComplete: case SeqState::ShowComplete:
    case SeqState::ShowHalted: case SeqState::ShowTimedOut: case SeqState::ShowUnknownExtension:
    case SeqState::BlankImage: case SeqState::ImportHex: case SeqState::CreateUpload: case SeqState::BuildUpload:
    case SeqState::ResendBlock:
      return true;
    default:
      return false;  // idle, a wait for the modem, or a number without a step
  }
}

bool UploadSequencer::stepNow() {
  if (!WaitsForNothing()) return false;
  stepOnward();
  return true;
}

void UploadSequencer::stepOnward() {
  countTicks_ = false;
  do {
    const SeqState state = state_;
    runStep();
    if (state_ == state) break;  // a step that failed, or a wait that goes on
  } while (state_ != SeqState::Idle && WaitedToken(state_) == nullptr);
  countTicks_ = true;
}

void UploadSequencer::showFailedStep(SeqState state) {
  // The failed step is not run again on the next tick. A conversion that failed may have
  // left a partial block upload file behind, so only a run of a loaded file (the handshake,
  // erase and transfer states) offers Repeat Upload.
  state_ = SeqState::Idle;
  controls_.BtnBackToStart = true;
  // The run is over: the warning not to interrupt it would tell the operator otherwise.
  controls_.Label10.visible = false;
  const bool runOfLoadedFile =
      (state >= SeqState::SendUploadCommand && state <= SeqState::ShowTimedOut) || state == SeqState::ResendBlock;
  if (runOfLoadedFile) controls_.BtnRepeatUpload = true;
  // The conversion steps: "please wait" would promise a file that is no longer coming.
  const bool preparing = state == SeqState::BlankImage || state == SeqState::ImportHex ||
                         state == SeqState::CreateUpload || state == SeqState::BuildUpload;
  if (preparing) {
    // What the conversion made so far goes: the files of that name stay as they were.
    conversion_.discard();
    Show(controls_.Label12, "Preparing input file stopped, choose another file", Colour::Red);
  }
  // A capture line that fails at idle ends no run.
  if (state != SeqState::Idle) endUnended(preparing ? Ending::ConversionFailed : Ending::StepFailed, state);
}

void UploadSequencer::placeConvertedFiles() {
  // Closed first: Windows renames no file over one that is open.
  uploadFile_.close();
  conversion_.putInPlace();
  uploadFile_.open(names_.uploadPath, BinaryFile::Mode::Read);
}

void UploadSequencer::endUnended(Ending how, SeqState where) {
  if (runEnd_.how == Ending::None) runEnd_ = {how, where};
}

bool UploadSequencer::BlocksOnTheirWay() const {
  switch (state_) {
    case SeqState::AwaitBlockRequest: case SeqState::ReplyTaken: case SeqState::ResendBlock:
    case SeqState::SendUploadDone: case SeqState::AwaitThankYou:
      return blocksSent_ > 0;
    default:
      return false;
  }
}

bool UploadSequencer::endRunIfLineLost(SeqState where) {
  if (!hooks_.serial.LineLost()) return false;
  // The port reported the hang-up once; waiting and resending on a dead line would go on for
  // ever, so the run ends here. Only Go Back to Start can open the port again.
  Show(controls_.Label2, "Connection to the modem lost, upload stopped");
  Show(controls_.Label10, "");
  controls_.BtnBackToStart = true;
  state_ = SeqState::Idle;
  runEnd_ = {Ending::LineLost, where};
  return true;
}

void UploadSequencer::waitingFor(SeqState state, const char* label) {
  waitState_ = state;
  waitLabel_ = label;
}

void UploadSequencer::step(SeqState state) {
  Controls& c = controls_;
  // A loader that says THANK YOU and reboots at once has taken the whole upload. So what the
  // modem said before its line went is judged first: a lost line ends the run only where the
  // step would write to it, or would wait on it for more.
  switch (state) {
    case SeqState::SendUploadCommand: case SeqState::SendGo: case SeqState::SendUploadDone: case SeqState::ResendBlock:
      if (endRunIfLineLost(state)) return;
      break;
    default:
      break;
  }
  switch (state) {
    case SeqState::OpenPort: {
      hooks_.serial.setBaudrate(uploadBaud_);
      hooks_.serial.setPort(IntegerValue(c.CommPortBoxText));
      if (hooks_.capture.CaptureOn()) {
        hooks_.capture.WriteCaptureLine("com port open at " + c.BaudRateBoxText, "[co]");
      }
      receiveBuffer_.clear();
      hooks_.serial.OpenPort();
      portOpenTicks_ = 0;
      state_ = SeqState::AwaitPort;
      break;
    }
    case SeqState::AwaitPort:
      // Between ticks (stepNow) there is nothing to wait for: OpenPort has answered.
      if (countTicks_) portOpenTicks_ += 1;
      if (hooks_.serial.IsOpen()) {
        receiveBuffer_.clear();
        state_ = SeqState::ShowPortReport;
      } else if (portOpenTicks_ >= 20 || !countTicks_) {
        state_ = SeqState::ShowPortReport;
      }
      break;
    case SeqState::ShowPortReport: {
      std::string verb = "did not";
      if (hooks_.serial.IsOpen()) {
        c.BtnChooseFile = true;
        hooks_.settings.SaveCommsSettings(c.CommPortBoxText, c.BaudRateBoxText);
        verb = "is";
      }
      if (!hooks_.serial.IsOpen()) runEnd_ = {Ending::NotOpened, SeqState::AwaitPort};
      Show(c.Label12, "Port " + verb + " open on " + hooks_.serial.PortName() +
                          " at " + std::to_string(hooks_.serial.Baudrate()) + " baud");
      c.Label10.visible = false;
      state_ = SeqState::Idle;
      break;
    }
    case SeqState::ShowFileReady:
      Show(c.Label2, "");
      Show(c.Label15, "Set the modem baud rate (Sytem,Utility) to match the Upload baud rate.", Colour::Red, 12);
      Show(c.Label4, kClickOnStartUpload, Colour::Blue, 12);
      c.BtnStartRun = true;
      Show(c.Label8, UploadWillBeText(blockCount_, hooks_.serial.Baudrate(), hooks_.decimalSeparator), Colour::Blue);
      state_ = SeqState::Idle;
      break;
    case SeqState::SendUploadCommand:
      c.TickIntervalMs = 500;
      sendUploadCommand();
      state_ = SeqState::AwaitReady;
      break;
    case SeqState::AwaitReady:
      waitingFor(state, "waiting for response");
      if (receiveBuffer_.find(WaitedToken(SeqState::AwaitReady)) != std::string::npos) {
        c.Label10.visible = true;
        c.TickIntervalMs = 50;
        pastReady_ = true;
        state_ = SeqState::SendGo;
      } else if (!endRunIfLineLost(state)) {
        sendUploadCommand();
        if (handshakeAttempts_ > 250) state_ = SeqState::ShowTimedOut;
      }
      break;
    case SeqState::SendGo:
      runStartTime_ = hooks_.clock();
      blocksSent_ = 0;
      resends_ = 0;
      blockBufferOfThisRun_ = false;
      Show(c.Label2, "Got READY, sending GO...");
      SendCommandAndAdvance("GO");
      waitLimit_ = 2000;
      break;
    case SeqState::AwaitErasing:
      waitingFor(state, "waiting for Erasing message");
      lastReply_ = WaitForReply(WaitedToken(state), SeqState::ShowTimedOut, SeqState::ShowErasing);
      break;
    case SeqState::ShowErasing:
      Show(c.Label2, "Erasing...");
      waitTicks_ = 0;
      state_ = SeqState::AwaitEraseEnd;
      break;
    case SeqState::AwaitEraseEnd:
      waitingFor(state, "waiting for Erase Complete/Timeout");
      lastReply_ = WaitForReply(WaitedToken(state), SeqState::ShowTimedOut, SeqState::JudgeEraseReply);
      break;
    case SeqState::JudgeEraseReply:
      if (lastReply_.find("ERASE ERROR") != std::string::npos) {
        Show(c.Label2, lastReply_);
        waitTicks_ = 0;
        state_ = SeqState::AwaitErrorBlock;
      } else if (lastReply_.find("COMPLETE") != std::string::npos) {
        Show(c.Label2, "Erase complete...");
        state_ = SeqState::StartTransfer;
      } else {
        Show(c.Label2, "unexpected response: " + lastReply_);
        runEnd_ = {Ending::UnexpectedReply, state};
        // The run is over: the warning not to interrupt it would tell the operator otherwise.
        c.Label10.visible = false;
        state_ = SeqState::Idle;
      }
      break;
    case SeqState::AwaitErrorBlock:
      waitingFor(state, "waiting for Error Block");
      lastReply_ = WaitForReply(WaitedToken(state), SeqState::ShowTimedOut, SeqState::ShowErrorBlock);
      if (hooks_.capture.CaptureOn()) hooks_.capture.WriteCaptureLine(lastReply_, "[in]");
      break;
    case SeqState::ShowErrorBlock:
      Show(c.Label2, lastReply_);
      waitTicks_ = 0;
      state_ = SeqState::AwaitEraseEnd;
      break;
    case SeqState::StartTransfer:
      // The file checked is still open; one cut short or rewritten since is not sent.
      if (uploadFile_.size() != checkedSize_) throw std::runtime_error(ChangedText("its size"));
      uploadFile_.seek(0);
      c.GaugeMax = blockCount_;
      c.Gauge = true;
      waitTicks_ = 0;
      state_ = SeqState::AwaitBlockRequest;
      break;
    case SeqState::AwaitBlockRequest:
      stepTransfer();
      break;
    case SeqState::SendUploadDone:
      SendCommandAndAdvance("UPLOAD DONE");
      Show(c.Label15, "Upload done...");
      break;
    case SeqState::AwaitThankYou:
      waitingFor(state, "waiting for Thank You");
      lastReply_ = WaitForReply(WaitedToken(state), SeqState::ShowTimedOut, SeqState::UploadComplete);
      break;
    case SeqState::UploadComplete:
      runEndTime_ = hooks_.clock();
      Show(c.Label2, "");
      c.Gauge = false;
      Show(c.Label15, "Software Upload complete");
      uploadFile_.close();
      c.HelpContext = 5;
      runEnd_ = {Ending::Complete, SeqState::AwaitThankYou};
      state_ = SeqState::ShowComplete;
      break;
    case SeqState::ShowComplete:
      c.BtnBackToStart = true;
      c.BtnRepeatUpload = true;
      Show(c.Label10, "The 750 will re-boot. Upload is complete", Colour::Blue, 15);
      Show(c.Label4, "Upload complete. Time taken: " + ElapsedTimeText(runStartTime_, runEndTime_), Colour::Black);
      state_ = SeqState::Idle;
      break;
    case SeqState::ShowHalted:
      runEndTime_ = hooks_.clock();
      Show(c.Label4, "Upload HALTED. Time taken: " + ElapsedTimeText(runStartTime_, runEndTime_), Colour::Red);
      Show(c.Label15, "");
      Show(c.Label10, kClickOnClose, Colour::Blue, 12);
      c.BtnRepeatUpload = true;
      c.BtnBackToStart = true;
      state_ = SeqState::Idle;
      break;
    case SeqState::ShowTimedOut:
      c.BtnBackToStart = true;
      c.BtnRepeatUpload = true;
      Show(c.Label2, "Timed out " + waitLabel_);
      runEnd_ = {Ending::TimedOut, waitState_};
      Show(c.Label10, "");
      state_ = SeqState::Idle;
      break;
    case SeqState::ShowUnknownExtension:
      Show(c.Label12, UnknownExtensionText(names_.chosenExtension));
      runEnd_ = {Ending::UnknownFile, state};
      state_ = SeqState::Idle;
      break;
    case SeqState::BlankImage:
      conversion_.makeBlankImage();
      Show(c.Label8, "Processing .H86 input file to .BIN binary file ...");
      state_ = SeqState::ImportHex;
      break;
    case SeqState::ImportHex:
      conversion_.importHex();
      Show(c.Label8, "Processing .BIN file to .FWB format ...");
      state_ = SeqState::CreateUpload;
      break;
    case SeqState::CreateUpload:
      conversion_.createUpload();
      state_ = SeqState::BuildUpload;
      break;
    case SeqState::BuildUpload:
      conversion_.buildUpload();
      blockCount_ = conversion_.result().blockCount;
      placeConvertedFiles();
      // The same check as for a ready file: what is sent is what was checked.
      checkUploadFile();
      Show(c.Label12, ConversionCompleteText(conversion_.result().imageSum), Colour::Black);
      c.RunBox = true;
      state_ = SeqState::ShowFileReady;
      break;
    case SeqState::ResendBlock:
      stepResend();
      break;
    default:
      break;  // idle, or a number without a step
  }
  switch (state) {
    case SeqState::AwaitErasing: case SeqState::AwaitEraseEnd: case SeqState::AwaitErrorBlock:
    case SeqState::AwaitBlockRequest: case SeqState::AwaitThankYou:
      // Nothing in ReceiveBuffer decided the wait, and nothing more can come.
      if (state_ == state) endRunIfLineLost(state);
      break;
    default:
      break;
  }
}

void UploadSequencer::sendUploadCommand() {
  const std::string command = controls_.UpTypeIndex == 1 ? "UP BULK\r" : "UP MC\r";
  hooks_.serial.WriteText(command);
  if (hooks_.capture.CaptureOn()) hooks_.capture.WriteCaptureLine(command, "[out]");
  handshakeAttempts_ += 1;
}

std::string UploadSequencer::ChangedText(const std::string& what) const {
  return "Block upload file " + names_.uploadPath + " changed after it was checked: " + what + " differs";
}

void UploadSequencer::checkUploadFile() {
  checkedBlocks_.clear();
  UploadFileFindings f;
  try {
    f = CheckedUploadFile(uploadFile_, names_.uploadPath, [this](const UploadBlock& block, const BlockFindings&) {
      checkedBlocks_.push_back(BlockDigest(block));
    });
  } catch (const ConvertError&) {
    uploadFile_.close();
    throw;
  }
  checkedSize_ = f.size;
  blockCount_ = static_cast<int>(f.blocks);
  uploadFile_.seek(0);
}

void UploadSequencer::readCheckedBlock() {
  const std::size_t got = uploadFile_.read(blockBuffer_.data(), blockBuffer_.size());
  if (got != blockBuffer_.size()) throw FileError("Read beyond end of file", uploadFile_.name(), 0);
  const auto index = static_cast<std::size_t>(blocksSent_);
  if (index >= checkedBlocks_.size() || BlockDigest(blockBuffer_) != checkedBlocks_[index])
    throw std::runtime_error(ChangedText("block " + std::to_string(blocksSent_ + 1)));
}

// ---- Line dialogue -------------------------------------------------------------------

void UploadSequencer::ReadMessage() {
  receiveBuffer_ += hooks_.serial.ReadWaiting();
  if (receiveBuffer_.size() > kReceiveBufferLimit) receiveBuffer_.erase(0, receiveBuffer_.size() - kReceiveBufferLimit);
  // The line holds ReceiveBuffer whole, so it is bounded with it.
  if (hooks_.capture.CaptureOn()) hooks_.capture.WriteCaptureLine(receiveBuffer_, "[in]");
}

std::string UploadSequencer::WaitForReply(const std::string& token, SeqState timeoutState, SeqState foundState) {
  // A step between ticks (stepOnReply) is no tick of the wait.
  if (countTicks_) {
    waitTicks_ += 1;
    if (waitTicks_ >= waitLimit_) {
      state_ = timeoutState;
      return {};
    }
  }
  const std::size_t cr = ReplyLineEnd(receiveBuffer_, token);
  if (cr == std::string::npos) return {};
  // The line keeps the character after the carriage return (normally the line feed), and
  // that character also stays first in the buffer.
  std::string line = receiveBuffer_.substr(0, cr + 2);
  receiveBuffer_ = receiveBuffer_.substr(cr + 1, 125);
  state_ = foundState;
  return line;
}

void UploadSequencer::SendCommand(const std::string& command) {
  receiveBuffer_.clear();
  const std::string line = command + kCR;
  if (hooks_.capture.CaptureOn()) hooks_.capture.WriteCaptureLine(line, "[out]");
  if (hooks_.wholeWrites) {
    hooks_.serial.WriteWhole(line);
    return;
  }
  // After a failed write the rest of the command would only wait and fail again, byte by byte.
  for (unsigned char ch : line)
    if (!hooks_.serial.WriteByte(ch)) break;
}

void UploadSequencer::SendCommandAndAdvance(const std::string& command) {
  SendCommand(command);
  waitTicks_ = 0;
  state_ = static_cast<SeqState>(static_cast<int>(state_) + 1);
}

// ---- Block transfer ------------------------------------------------------------------

bool UploadSequencer::SendBlockBuffer() {
  receiveBuffer_.clear();
  // As for a command: one failure, then the modem's reply (or its wait) decides.
  bool written = true;
  if (hooks_.wholeWrites) {
    written = hooks_.serial.WriteWhole(std::string(blockBuffer_.begin(), blockBuffer_.end()));
  } else {
    for (std::uint8_t byte : blockBuffer_) {
      if (!hooks_.serial.WriteByte(byte)) {
        written = false;
        break;
      }
    }
  }
  if (hooks_.capture.CaptureOn()) hooks_.capture.DumpBlock(blockBuffer_);
  return written;
}

void UploadSequencer::SendNextBlock() {
  readCheckedBlock();
  blockBufferOfThisRun_ = true;
  SendBlockBuffer();
  blocksSent_ += 1;
  controls_.GaugePosition = blocksSent_;
  Show(controls_.Label2, "Sending block " + std::to_string(blocksSent_) + " of " + std::to_string(blockCount_) + "...");
}

namespace {
// The first `letter` of the line is directly followed by a carriage return.
bool LoneLetter(const std::string& line, char letter) {
  const std::size_t at = line.find(letter);
  return at != std::string::npos && at + 1 < line.size() && line[at + 1] == kCR;
}
bool Contains(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }
}  // namespace

void UploadSequencer::stepTransfer() {
  waitingFor(SeqState::AwaitBlockRequest, "waiting for SEND BLOCK message");
  lastReply_ = WaitForReply(WaitedToken(SeqState::AwaitBlockRequest), SeqState::ResendBlock, SeqState::ReplyTaken);
  if (state_ != SeqState::ReplyTaken) return;
  const std::string& reply = lastReply_;
  if (Contains(reply, "RESEND") || LoneLetter(reply, 'R')) {
    if (endRunIfLineLost(SeqState::AwaitBlockRequest)) return;
    // A block the line did not take was not sent again.
    if (blockBufferOfThisRun_ && SendBlockBuffer()) resends_ += 1;
    waitTicks_ = 0;
    state_ = SeqState::AwaitBlockRequest;
  } else if (Contains(reply, "SEND") || LoneLetter(reply, 'S')) {
    if (blocksSent_ == blockCount_) {
      state_ = SeqState::SendUploadDone;
    } else {
      if (endRunIfLineLost(SeqState::AwaitBlockRequest)) return;
      SendNextBlock();
      waitTicks_ = 0;
      state_ = SeqState::AwaitBlockRequest;
    }
  } else if (Contains(reply, "FAILED")) {
    Show(controls_.Label2, "Upload failed");
    runEnd_ = {Ending::Failed, SeqState::AwaitBlockRequest};
    Show(controls_.Label4, "");
    if (hooks_.capture.CaptureOn()) hooks_.capture.ToggleCapture();
    state_ = SeqState::ShowHalted;
  } else {
    state_ = SeqState::ResendBlock;
  }
}

void UploadSequencer::stepResend() {
  if (blockBufferOfThisRun_) {
    receiveBuffer_.clear();
    if (hooks_.capture.CaptureOn()) hooks_.capture.WriteCaptureLine("resend", "[out]");
    if (SendBlockBuffer()) resends_ += 1;
  }
  waitTicks_ = 0;
  state_ = SeqState::AwaitBlockRequest;
}

}  // namespace qrv
