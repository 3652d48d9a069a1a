/*
 * Plays the modem's side of a block upload as a state machine with no clock of its own: time comes
 * only from the caller, with each byte in receive and through advance. An upload command brings
 * the ready reply, GO starts the erase, and the erase schedule running out opens the transfer,
 * where each block is checked, stored and answered. Replies and upload events queue up until
 * takeReplies and takeEvents fetch them. nextTimer names the moment at which advance next has
 * something to do. The options bend single steps into faults for the uploader to cope with.
 */
#include "FlashLoader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "convert/UploadFile.h"

namespace qrv::modem {

namespace {

constexpr std::size_t kMaxLine = 64;     // longer lines are no command of ours
constexpr std::size_t kMaxCommand = 32;  // a 'U' unit without CR by then is a (bad) block

bool IsUploadCommand(std::string_view line) { return line == "UP MC" || line == "UP BULK"; }

// The block index named by a block's address digits, or nothing for an address the loader
// refuses: not hexadecimal, not in upper case, not on a block boundary, beyond the flash.
std::optional<int> BlockIndexOf(const UploadBlock& block) {
  const char* text = reinterpret_cast<const char*>(block.data());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text, text + AddressTextSize, value, 16);
  if (ec != std::errc() || end != text + AddressTextSize) return std::nullopt;
  unsigned index = value / BlockDataSize;
  if (index >= static_cast<unsigned>(ImageBlockCount)) return std::nullopt;
  // The division rounds an address off a block boundary down, and from_chars also takes lower
  // case. Writing the index back as text and comparing refuses both.
  if (AddressText(static_cast<int>(index)) != std::string_view(text, AddressTextSize)) return std::nullopt;
  return static_cast<int>(index);
}

std::string EraseBlockLine(int report) {
  // Block numbers step by 5 and wrap at 64: report 0 gives 0012, report 9 gives 003F, report 10
  // gives 0004.
  char line[32];
  std::snprintf(line, sizeof line, "BLOCK %04X\r\n", (0x12 + 5 * report) % 64);
  return line;
}

}  // namespace

FlashLoader::FlashLoader(const ModemOptions& options) : options_(options) {
  pending_.reserve(UploadBlockSize);
}

void FlashLoader::receive(std::uint8_t byte, TimePoint at) {
  if (deaf_) return;
  switch (mode_) {
    case Mode::Idle:
    case Mode::Ready: lineByte(byte, at); break;
    case Mode::Transfer: transferByte(byte, at); break;
    case Mode::Erasing:
    case Mode::HungUp:
    case Mode::Booting: break;  // busy erasing, gone, or starting up: what comes now is lost
  }
}

void FlashLoader::lineByte(std::uint8_t byte, TimePoint at) {
  if (byte == '\r' || byte == '\n') {
    std::string line;
    // Emptied before the line is handled, so the next line starts clean. The LF of a CR LF pair
    // then finds nothing pending and is skipped.
    line.swap(pending_);
    if (!line.empty()) handleLine(line, at);
    return;
  }
  lastByteAt_ = at;
  if (pending_.size() < kMaxLine) pending_.push_back(static_cast<char>(byte));
}

void FlashLoader::handleLine(const std::string& line, TimePoint at) {
  if (IsUploadCommand(line)) {
    uploadCommand(at);
  } else if (line == "GO" && mode_ == Mode::Ready) {
    startErase(at);
  }
  // Anything else is not for us.
}

void FlashLoader::uploadCommand(TimePoint at) {
  ++uploadCommands_;
  // With readyAfter 3 the first two commands go unanswered and the third gets the reply. endUpload
  // starts the count again.
  if (options_.noReady || uploadCommands_ < options_.readyAfter) return;
  reply(ReadyReply, at);
  mode_ = Mode::Ready;
}

void FlashLoader::startErase(TimePoint at) {
  counts_ = {};
  flash_.erase();
  repeatExpected_ = false;
  lastBlockIndex_ = -1;
  pending_.clear();
  unit_ = Unit::None;
  mode_ = Mode::Erasing;
  reply(ErasingReply, at);

  eraseSchedule_.clear();
  eraseNext_ = 0;
  TimePoint t = at;
  // With two errors and a gap g, the reports fall at g, 2g, 3g and 4g, and completion no earlier
  // than 5g, even when eraseTime is shorter.
  for (int i = 0; i < options_.eraseErrors; ++i) {
    t += EraseReportGap;
    eraseSchedule_.push_back({t, "ERASE ERROR 0x5A\r\n"});
    t += EraseReportGap;
    eraseSchedule_.push_back({t, EraseBlockLine(i)});
  }
  if (options_.eraseErrors > 0) t += EraseReportGap;
  TimePoint done = std::max(at + options_.eraseTime, t);
  eraseSchedule_.push_back({done, std::string(EraseCompleteReply)});
  eraseSchedule_.push_back({done, std::string(SendReply)});  // asks for the first block
}

void FlashLoader::transferByte(std::uint8_t byte, TimePoint at) {
  if (pending_.empty()) {
    unit_ = unitStartedBy(byte);
    if (unit_ == Unit::None) return;  // the rest of a line end
  }
  pending_.push_back(static_cast<char>(byte));
  lastByteAt_ = at;

  // Only a command unit looks for CR; in a block that byte is ordinary data.
  if (unit_ == Unit::Command) {
    if (byte == '\r') {
      std::string line(pending_, 0, pending_.size() - 1);
      pending_.clear();
      unit_ = Unit::None;
      if (line == "UPLOAD DONE") {
        reply(ThankYouReply, at);
        // endUpload sets the mode to Idle, so Booting has to be set after it.
        endUpload(UploadEnd::Complete, at);
        if (options_.bootAgain) {
          mode_ = Mode::Booting;
          bootDone_ = at + *options_.bootAgain;
        }
      } else if (IsUploadCommand(line)) {
        // The uploader started again without finishing this upload.
        endUpload(UploadEnd::Abandoned, at);
        // Must follow endUpload, which clears the command count and the mode: this command is then
        // the first of the new upload.
        uploadCommand(at);
      }
    } else if (pending_.size() > kMaxCommand) {
      // At the 33rd byte without CR the bytes stay pending and fill up to a whole block. It is
      // then refused, since 'U' is no hexadecimal digit, and asked for again.
      unit_ = Unit::Block;
    }
    return;
  }
  if (pending_.size() == static_cast<std::size_t>(UploadBlockSize)) judgeBlock(at);
}

FlashLoader::Unit FlashLoader::unitStartedBy(std::uint8_t byte) {
  if (byte == '\r' || byte == '\n') return Unit::None;
  // Block addresses start with a digit; a unit starting with 'U' is a command line.
  return byte == 'U' ? Unit::Command : Unit::Block;
}

void FlashLoader::judgeBlock(TimePoint at) {
  UploadBlock block;
  std::copy(pending_.begin(), pending_.end(), block.begin());
  pending_.clear();
  unit_ = Unit::None;

  auto index = BlockIndexOf(block);
  if (!index || BlockChecksum(block) != block[UploadBlockSize - 1]) {
    ++counts_.badBlocks;
    requestResend(at);
    return;
  }
  // Written before any fault is played, so a block that is asked for again is already in the flash
  // and its copy overwrites it.
  flash_.write(static_cast<std::size_t>(*index) * BlockDataSize,
               std::span<const std::uint8_t>(block.data() + AddressTextSize, BlockDataSize));
  acceptBlock(*index, at);
}

void FlashLoader::acceptBlock(int blockIndex, TimePoint at) {
  // A repeat is not counted. With resendEvery 1 each copy would otherwise be asked for again
  // without end.
  bool repeat = repeatExpected_ && blockIndex == lastBlockIndex_;
  repeatExpected_ = false;
  lastBlockIndex_ = blockIndex;
  if (repeat) {
    // The copy we asked for; its fault has been played already.
    reply(SendReply, at);
    return;
  }

  int n = ++counts_.blocks;
  if (n == options_.hangupAt) {
    mode_ = Mode::HungUp;
    events_.push_back({UploadEnd::HungUp, counts_, at});
  } else if (n == options_.failAt) {
    reply(FailedReply, at);
    endUpload(UploadEnd::Failed, at);
  } else if (n == options_.silentAfter) {
    endUpload(UploadEnd::Silent, at);
  } else if (n == options_.stopReadingAt) {
    // Invites the next block and then drops every byte of it; from here advance sends a resend
    // request at each gap.
    reply(SendReply, at);
    deaf_ = true;
    nextDeafResend_ = at + DeafResendGap;
  } else if (options_.resendEvery > 0 && n % options_.resendEvery == 0) {
    requestResend(at);
    // With resendEvery 3, block 3 is asked for again; its copy leaves the count at 3, and the next
    // new block is 4.
    repeatExpected_ = true;
  } else if (options_.garbageEvery > 0 && n % options_.garbageEvery == 0) {
    reply(GarbageReply, at);
    repeatExpected_ = true;
  } else {
    reply(SendReply, at);
  }
}

void FlashLoader::requestResend(TimePoint at) {
  ++counts_.resends;
  reply(ResendReply, at);
}

void FlashLoader::endUpload(UploadEnd end, TimePoint at) {
  events_.push_back({end, counts_, at});
  mode_ = Mode::Idle;
  pending_.clear();
  unit_ = Unit::None;
  uploadCommands_ = 0;
}

void FlashLoader::reply(std::string_view text, TimePoint at) {
  std::string line;
  ++replyCount_;
  if (options_.noiseEvery > 0 && replyCount_ % static_cast<std::uint64_t>(options_.noiseEvery) == 0) {
    // Stray bytes as a noisy line would bring: no line ends and no letters, so they neither
    // end a line nor make a word the uploader looks for.
    static constexpr std::string_view kNoise = "#%&*+-/<=>@^_~\x80\xA5\xFE";
    // A xorshift generator: the seed must not be zero, or it would yield only zeros.
    auto next = [this] {
      noiseSeed_ ^= noiseSeed_ << 13;
      noiseSeed_ ^= noiseSeed_ >> 17;
      noiseSeed_ ^= noiseSeed_ << 5;
      return noiseSeed_;
    };
    for (std::uint32_t count = 1 + next() % 4; count > 0; --count) line.push_back(kNoise[next() % kNoise.size()]);
  }
  line.append(text);
  replies_.push_back({at, std::move(line)});
}

std::optional<TimePoint> FlashLoader::stallDeadline() const {
  // Outside a transfer this covers a half-typed line too, which advance drops without a reply.
  if (pending_.empty() || mode_ == Mode::Erasing || mode_ == Mode::HungUp) return std::nullopt;
  return lastByteAt_ + options_.stallTimeout;
}

std::optional<TimePoint> FlashLoader::nextTimer() const {
  std::optional<TimePoint> next = stallDeadline();
  // These conditions mirror those in advance; a timer missing here would not wake a caller that
  // sleeps until nextTimer.
  if (deaf_ && (!next || nextDeafResend_ < *next)) next = nextDeafResend_;
  if (mode_ == Mode::Erasing && eraseNext_ < eraseSchedule_.size()) {
    TimePoint t = eraseSchedule_[eraseNext_].at;
    if (!next || t < *next) next = t;
  }
  if (mode_ == Mode::Booting && (!next || bootDone_ < *next)) next = bootDone_;
  return next;
}

void FlashLoader::advance(TimePoint now) {
  // One due item per pass, until none is left. Replies carry the time they were due, not now, so a
  // late call gives the same times.
  for (;;) {
    auto stall = stallDeadline();
    bool eraseDue = mode_ == Mode::Erasing && eraseNext_ < eraseSchedule_.size() &&
                    eraseSchedule_[eraseNext_].at <= now;
    if (mode_ == Mode::Booting && bootDone_ <= now) {
      mode_ = Mode::Idle;
      ++boots_;
    } else if (deaf_ && nextDeafResend_ <= now) {
      requestResend(nextDeafResend_);
      nextDeafResend_ += DeafResendGap;
    } else if (eraseDue) {
      const Reply& item = eraseSchedule_[eraseNext_++];
      reply(item.text, item.at);
      // The last item is the request for the first block; bytes that come before it is out are
      // lost.
      if (eraseNext_ == eraseSchedule_.size()) mode_ = Mode::Transfer;
    } else if (stall && *stall <= now) {
      bool wasTransfer = mode_ == Mode::Transfer;
      pending_.clear();
      unit_ = Unit::None;
      if (wasTransfer) {
        // A block that stopped half-way will not be completed: ask for it again.
        ++counts_.badBlocks;
        requestResend(*stall);
      }
    } else {
      return;
    }
  }
}

std::size_t FlashLoader::bytesBeforeAction(std::uint8_t next) const {
  // Outside a transfer, and within a command, any byte may be the line end that brings a reply, so
  // the caller gets 1. A block brings none before its last byte.
  if (mode_ != Mode::Transfer) return 1;
  if (unit_ == Unit::Block) return UploadBlockSize - pending_.size();
  if (pending_.empty() && unitStartedBy(next) == Unit::Block) return UploadBlockSize;
  return 1;
}

std::vector<Reply> FlashLoader::takeReplies() { return std::exchange(replies_, {}); }
std::vector<UploadEvent> FlashLoader::takeEvents() { return std::exchange(events_, {}); }

}  // namespace qrv::modem
