#include "ModemLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "PseudoTerminal.h"
#include "SimulatedModem.h"
#include "platform/FileError.h"

namespace qrv::modem {

namespace {

constexpr std::size_t kMaxUnwritten = 64 * 1024;  // a line nobody reads loses what is beyond
// Received bytes still waiting for their line time: beyond this we stop reading, so that an
// uploader writing faster than the baud rate is held back by the device's buffer, as by a
// real line, instead of by our memory.
constexpr std::size_t kMaxBacklog = 64 * 1024;
constexpr int kReadsPerWake = 16;  // then time moves on, even if the uploader never pauses
// With --once, before the device goes (which discards what the uploader has not read): a
// moment for the last reply to pass into the device's input (the kernel hands it over
// asynchronously, so an empty input right after the write proves nothing), then until it
// has been read, but no longer than kLastReplyWait.
constexpr auto kLastReplyPass = std::chrono::milliseconds(250);
// With --reboot the line goes as soon as THANK YOU has been read, well within the uploader's
// next tick of 50 ms.
constexpr auto kRebootPass = std::chrono::milliseconds(20);
constexpr auto kLastReplyWait = std::chrono::seconds(2);
constexpr auto kDrainPoll = std::chrono::milliseconds(20);

int gSignalPipe = -1;

extern "C" void OnStopSignal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] auto n = ::write(gSignalPipe, &byte, 1);
  errno = saved;
}

// Turns SIGINT, SIGTERM and SIGHUP into a readable pipe for the poll loop.
class StopSignals {
public:
  StopSignals() {
    if (::pipe(fds_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    for (int fd : fds_) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    gSignalPipe = fds_[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &old_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &oldPipe_);  // a closed standard output must not kill us
  }
  ~StopSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    gSignalPipe = -1;
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int fd() const { return fds_[0]; }

private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  int fds_[2] = {-1, -1};
  struct sigaction old_[std::size(kSignals)] {};
  struct sigaction oldPipe_ {};
};

int PollTimeout(std::optional<TimePoint> wake, TimePoint now) {
  if (!wake) return -1;
  if (*wake <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

class ModemRun {
public:
  ModemRun(const ModemOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err), modem_(options) {}

  int run() {
    if (!options_.linkPath.empty()) link_.emplace(options_.linkPath, pty_.deviceName());
    out_ << "qrv750-modem: listening on " << pty_.deviceName();
    if (link_) out_ << " (COM link " << options_.linkPath << ")";
    out_ << std::endl;

    for (;;) {
      TimePoint now = ModemClock::now();
      modem_.advance(now);
      queueOutput(modem_.takeOutput());
      if (!writeOutput()) return 1;
      for (const UploadEvent& event : modem_.takeEvents()) {
        bool saved = reportUpload(event);
        if (event.end == UploadEnd::HungUp) {
          pty_.hangUp();
          if (link_) link_->remove();
          return 0;
        }
        if (event.end == UploadEnd::Complete && (options_.once || options_.reboot) && !finishing_) {
          finishing_ = true;
          exitStatus_ = saved ? 0 : 1;
        }
      }

      std::optional<TimePoint> wake = modem_.nextWake();
      if (finishing_ && !modem_.replying() && unwritten_.empty()) {
        // THANK YOU is out; give the uploader the chance to read it before the device goes.
        if (!lastReplyOut_) lastReplyOut_ = now;
        const auto pass = options_.reboot ? kRebootPass : kLastReplyPass;
        if ((now >= *lastReplyOut_ + pass && pty_.unreadByDevice() == 0) ||
            now >= *lastReplyOut_ + kLastReplyWait)
          return exitStatus_;
        if (!wake || *wake > now + kDrainPoll) wake = now + kDrainPoll;
      }

      pollfd fds[2] = {{pty_.master(), 0, 0}, {signals_.fd(), POLLIN, 0}};
      if (modem_.backlog() < kMaxBacklog) fds[0].events |= POLLIN;
      if (!unwritten_.empty()) fds[0].events |= POLLOUT;
      int n = ::poll(fds, 2, PollTimeout(wake, now));
      if (n < 0 && errno != EINTR) {
        err_ << "qrv750-modem: poll: " << std::strerror(errno) << std::endl;
        return 1;
      }
      if (n <= 0) continue;
      if (fds[1].revents & POLLIN) {
        out_ << SummaryLine("stopped", modem_.loader().counts(), "") << std::endl;
        return 0;
      }
      if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (!readInput()) return 1;
      }
    }
  }

private:
  void queueOutput(const std::string& bytes) {
    std::size_t room = kMaxUnwritten - std::min(kMaxUnwritten, unwritten_.size());
    unwritten_.append(bytes, 0, std::min(room, bytes.size()));
  }

  bool writeOutput() {
    while (!unwritten_.empty()) {
      ssize_t n = ::write(pty_.master(), unwritten_.data(), unwritten_.size());
      if (n > 0) {
        unwritten_.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;  // the device's buffer is full; poll tells when there is room
      } else {
        err_ << "qrv750-modem: writing to the device: " << std::strerror(errno) << std::endl;
        return false;
      }
    }
    return true;
  }

  bool readInput() {
    char buffer[4096];
    for (int i = 0; i < kReadsPerWake; ++i) {
      ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n > 0) {
        modem_.receive(std::string_view(buffer, static_cast<std::size_t>(n)), ModemClock::now());
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      // We hold the device open ourselves, so this is not the uploader going away.
      err_ << "qrv750-modem: reading the device: " << (n == 0 ? "end of file" : std::strerror(errno)) << std::endl;
      return false;
    }
    return true;
  }

  // Writes the flash and the summary line; false when the flash could not be written.
  bool reportUpload(const UploadEvent& event) {
    std::string note = ", flash written to " + options_.flashPath;
    bool saved = true;
    try {
      modem_.loader().flash().save(options_.flashPath);
    } catch (const FileError& e) {
      note = ", flash not written to " + options_.flashPath + ": " + e.text();
      saved = false;
    }
    out_ << SummaryLine(OutcomeText(event.end), event.counts, note) << std::endl;
    return saved;
  }

  const ModemOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  PseudoTerminal pty_;
  std::optional<DeviceLink> link_;
  StopSignals signals_;
  SimulatedModem modem_;
  std::string unwritten_;
  bool finishing_ = false;
  int exitStatus_ = 0;
  std::optional<TimePoint> lastReplyOut_;  // when THANK YOU was written, with --once
};

}  // namespace

std::string_view OutcomeText(UploadEnd end) {
  switch (end) {
    case UploadEnd::Complete: return "upload complete";
    case UploadEnd::Failed: return "upload failed";
    case UploadEnd::Silent: return "fell silent";
    case UploadEnd::HungUp: return "hung up";
    case UploadEnd::Abandoned: return "upload abandoned";
  }
  return "upload ended";
}

std::string SummaryLine(std::string_view outcome, const UploadCounts& counts, std::string_view flashNote) {
  std::string line = "qrv750-modem: ";
  line += outcome;
  line += ": " + std::to_string(counts.blocks) + " blocks, " + std::to_string(counts.resends) + " resends, " +
          std::to_string(counts.badBlocks) + " bad blocks";
  line += flashNote;
  return line;
}

int RunModem(const ModemOptions& options, std::ostream& out, std::ostream& err) {
  try {
    ModemRun run(options, out, err);
    return run.run();
  } catch (const std::exception& e) {
    err << "qrv750-modem: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace qrv::modem
