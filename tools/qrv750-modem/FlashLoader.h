#pragma once
// The modem's flash loader: the line dialogue and the block checks, fed one received byte at a
// time with the time it arrived. It keeps the flash, and hands out the reply lines it wants to
// send (each with the time it decided to send it) and the ends of uploads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Flash.h"
#include "ModemClock.h"
#include "ModemOptions.h"

namespace qrv::modem {

inline constexpr std::string_view ReadyReply = "READY\r\n";
inline constexpr std::string_view ErasingReply = "ERASING...\r\n";
inline constexpr std::string_view EraseCompleteReply = "ERASE COMPLETE\r\n";
inline constexpr std::string_view SendReply = "SEND\r\n";
inline constexpr std::string_view ResendReply = "RESEND\r\n";
inline constexpr std::string_view FailedReply = "FAILED\r\n";
inline constexpr std::string_view ThankYouReply = "THANK YOU\r\n";
// Asks for nothing the uploader knows: no SEND, RESEND or FAILED, and no lone R or S.
inline constexpr std::string_view GarbageReply = "#?~\r\n";
// Erase error reports are spaced out so that an uploader taking one line per tick keeps up.
inline constexpr Duration EraseReportGap = std::chrono::milliseconds(100);
// How often a loader that has stopped reading (--stop-reading-at) asks for its block again.
inline constexpr Duration DeafResendGap = std::chrono::milliseconds(100);

struct UploadCounts {
  int blocks = 0;     // distinct good blocks (a block sent again on request is counted once)
  int resends = 0;    // RESEND lines sent, for whatever reason
  int badBlocks = 0;  // blocks refused: bad address or checksum, or stalled half-way
  bool operator==(const UploadCounts&) const = default;
};

enum class UploadEnd {
  Complete,   // THANK YOU sent
  Failed,     // FAILED sent (--fail-at)
  Silent,     // fell silent (--silent-after)
  HungUp,     // the line is to be hung up (--hangup-at)
  Abandoned,  // a new upload command arrived in the middle of a transfer
};

struct UploadEvent {
  UploadEnd end;
  UploadCounts counts;
  TimePoint at;
};

struct Reply {
  TimePoint at;
  std::string text;
};

class FlashLoader {
public:
  enum class Mode { Idle, Ready, Erasing, Transfer, HungUp, Booting };

  explicit FlashLoader(const ModemOptions& options);

  // One byte from the uploader, as it completed on the line at `at`.
  void receive(std::uint8_t byte, TimePoint at);
  // Runs the timers (erase reports, stalled blocks) due at or before now.
  void advance(TimePoint now);
  std::optional<TimePoint> nextTimer() const;
  // How many more bytes, the first of them `next`, may arrive before the loader could have
  // something to say: the rest of a block, else 1. Lets a paced line wake up only when needed.
  std::size_t bytesBeforeAction(std::uint8_t next) const;

  std::vector<Reply> takeReplies();
  std::vector<UploadEvent> takeEvents();

  Mode mode() const { return mode_; }
  // The counts of the upload in progress or of the last one.
  const UploadCounts& counts() const { return counts_; }
  // An upload has started (GO) and not ended yet.
  bool uploadInProgress() const { return mode_ == Mode::Erasing || mode_ == Mode::Transfer; }
  const Flash& flash() const { return flash_; }
  // False once the loader has stopped reading the line (--stop-reading-at): received bytes are
  // then to stay in the device.
  bool reading() const { return !deaf_; }
  // How often the loader has booted again after an upload (--boot-again) and listens.
  int boots() const { return boots_; }

private:
  enum class Unit { None, Block, Command };

  void lineByte(std::uint8_t byte, TimePoint at);
  void transferByte(std::uint8_t byte, TimePoint at);
  static Unit unitStartedBy(std::uint8_t byte);
  void handleLine(const std::string& line, TimePoint at);
  void uploadCommand(TimePoint at);
  void startErase(TimePoint at);
  void judgeBlock(TimePoint at);
  void acceptBlock(int blockIndex, TimePoint at);
  void requestResend(TimePoint at);
  void endUpload(UploadEnd end, TimePoint at);
  void reply(std::string_view text, TimePoint at);
  std::optional<TimePoint> stallDeadline() const;

  ModemOptions options_;
  Flash flash_;
  Mode mode_ = Mode::Idle;
  UploadCounts counts_;
  int uploadCommands_ = 0;  // upload commands seen since the last upload ended

  std::string pending_;  // the line or block being received
  Unit unit_ = Unit::None;
  TimePoint lastByteAt_{};

  std::vector<Reply> eraseSchedule_;  // erase reports still to come, in time order
  std::size_t eraseNext_ = 0;

  bool deaf_ = false;  // stopped reading (--stop-reading-at)
  TimePoint bootDone_{};  // Booting: when it listens again
  int boots_ = 0;
  TimePoint nextDeafResend_{};
  bool repeatExpected_ = false;  // we asked for the last accepted block again
  int lastBlockIndex_ = -1;

  std::uint64_t replyCount_ = 0;
  std::uint32_t noiseSeed_ = 0x2545F491u;

  std::vector<Reply> replies_;
  std::vector<UploadEvent> events_;
};

}  // namespace qrv::modem
