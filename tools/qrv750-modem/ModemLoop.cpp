#include "ModemLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#include <ostream>
#include <stdexcept>

#include "PseudoTerminal.h"
#include "SimulatedModem.h"
#include "platform/FileError.h"
#include "platform/Paths.h"

namespace qrv::modem {

namespace {

constexpr std::size_t kMaxUnwritten = 64 * 1024;  // a line nobody reads loses what is beyond
// Received bytes still waiting for their line time. Beyond this we stop reading: an uploader
// writing faster than the baud rate is then held back by the device's buffer, as by a real
// line, and not by our memory.
constexpr std::size_t kMaxBacklog = 64 * 1024;
constexpr int kReadsPerWake = 16;  // then time moves on, even if the uploader never pauses
// With --once the device goes at the end, and with it what the uploader has not read. So the
// last reply first gets a moment to pass into the device's input: the kernel hands it over
// asynchronously, and an empty input right after the write proves nothing. Then we wait until
// it has been read, but no longer than kLastReplyWait.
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

// One simulated modem: its device, its link, its loader and what is still to be written.
class ModemLine {
public:
  // tag names the modem in its summary lines when there are several ("com3"); empty for one.
  ModemLine(const ModemOptions& options, std::string linkPath, std::string flashPath, std::string tag,
            std::ostream& out, std::ostream& err)
      : options_(options), flashPath_(std::move(flashPath)), tag_(std::move(tag)), out_(out), err_(err),
        modem_(options) {
    if (options_.lineBaud) pty_.setSpeed(options_.lineBaud == 9600 ? 19200 : 9600);
    if (!linkPath.empty()) link_.emplace(linkPath, pty_.deviceName());
    out_ << "qrv750-modem: listening on " << pty_.deviceName();
    if (!linkPath.empty()) out_ << " (COM link " << linkPath << ")";
    out_ << std::endl;
  }

  enum class State { Running, Ended, Broken };

  // Runs what is due; the line has ended (hung up, or done with --once) or broken.
  State advance(TimePoint now) {
    modem_.advance(now);
    queueOutput(modem_.takeOutput());
    // An upload's end is recorded, its flash written, before its last reply goes out: a loader
    // thanks for an upload it has flashed, and an uploader that ends on THANK YOU finds it so.
    const std::vector<UploadEvent> events = modem_.takeEvents();
    // The gaps are in their file before the summary says the upload ended: whoever reads the
    // file on the summary finds every gap there.
    logGaps();
    for (const UploadEvent& event : events) {
      if (event.end == UploadEnd::HungUp) break;
      bool saved = reportUpload(event);
      if (event.end == UploadEnd::Complete && (options_.once || options_.reboot) && !finishing_) {
        finishing_ = true;
        exitStatus_ = saved ? 0 : 1;
      }
    }
    if (modem_.loader().boots() != boots_) {
      boots_ = modem_.loader().boots();
      out_ << summaryPrefix() << "booted again" << std::endl;
    }
    if (!writeOutput()) return State::Broken;
    for (const UploadEvent& event : events) {
      if (event.end != UploadEnd::HungUp) continue;
      // Gone before its summary says so: whoever reads the line finds the link gone too.
      pty_.hangUp();
      if (link_) link_->remove();
      reportUpload(event);
      return State::Ended;
    }
    wake_ = modem_.nextWake();
    if (finishing_ && !modem_.replying() && unwritten_.empty()) {
      // THANK YOU is out; give the uploader the chance to read it before the device goes.
      if (!lastReplyOut_) lastReplyOut_ = now;
      const auto pass = options_.reboot ? kRebootPass : kLastReplyPass;
      if ((now >= *lastReplyOut_ + pass && pty_.unreadByDevice() == 0) || now >= *lastReplyOut_ + kLastReplyWait) {
        // The device goes now, as it would with the process, though other modems go on.
        pty_.hangUp();
        if (link_) link_->remove();
        return State::Ended;
      }
      if (!wake_ || *wake_ > now + kDrainPoll) wake_ = now + kDrainPoll;
    }
    return State::Running;
  }

  std::optional<TimePoint> wake() const { return wake_; }
  pollfd pollFor() const {
    pollfd p{pty_.master(), 0, 0};
    // A loader that has stopped reading leaves the uploader's bytes in the device, whose
    // buffer fills as a real line's would.
    if (modem_.backlog() < kMaxBacklog && modem_.loader().reading()) p.events |= POLLIN;
    if (!unwritten_.empty()) p.events |= POLLOUT;
    return p;
  }
  bool readInput() {
    char buffer[4096];
    for (int i = 0; i < kReadsPerWake; ++i) {
      ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n > 0) {
        if (!speedMatches()) Mishear(buffer, static_cast<std::size_t>(n));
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
  void logGaps() {
    if (options_.gapLog.empty()) return;
    std::vector<SimulatedModem::Gap> gaps = modem_.takeGaps();
    if (gaps.empty()) return;
    std::ofstream log(options_.gapLog, std::ios::app);
    for (const SimulatedModem::Gap& g : gaps) {
      char ms[32];
      std::snprintf(ms, sizeof ms, "%.3f", std::chrono::duration<double, std::milli>(g.after).count());
      log << (tag_.empty() ? "modem" : tag_) << ' ' << g.reply << ' ' << ms << '\n';
    }
    if (!log) err_ << "qrv750-modem: cannot write " << options_.gapLog << std::endl;
  }
  void stopped() { out_ << summary("stopped", modem_.loader().counts(), "") << std::endl; }
  int exitStatus() const { return exitStatus_; }

private:
  std::string summary(std::string_view outcome, const UploadCounts& counts, std::string_view note) const {
    std::string line = SummaryLine(outcome, counts, note);
    if (!tag_.empty()) line.insert(std::string_view("qrv750-modem: ").size(), tag_ + ": ");
    return line;
  }
  // "qrv750-modem: ", with several modems "qrv750-modem: com3: ".
  std::string summaryPrefix() const { return "qrv750-modem: " + (tag_.empty() ? std::string() : tag_ + ": "); }

  void queueOutput(std::string bytes) {
    if (!bytes.empty() && !speedMatches()) Mishear(bytes.data(), bytes.size());
    std::size_t room = kMaxUnwritten - std::min(kMaxUnwritten, unwritten_.size());
    unwritten_.append(bytes, 0, std::min(room, bytes.size()));
  }

  // Whether the device runs at the modem's line speed (always, without --line-baud).
  bool speedMatches() const { return options_.lineBaud == 0 || pty_.speed() == options_.lineBaud; }

  // Bytes sent at another speed than the receiver's: each arrives as some other byte.
  static void Mishear(char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((static_cast<unsigned char>(bytes[i]) * 7 + 0x5B) & 0xFF);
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

  // Writes the flash and the summary line; false when the flash could not be written.
  bool reportUpload(const UploadEvent& event) {
    std::string note = ", flash written to " + flashPath_;
    bool saved = true;
    try {
      modem_.loader().flash().save(flashPath_);
    } catch (const FileError& e) {
      note = ", flash not written to " + flashPath_ + ": " + e.text();
      saved = false;
    }
    out_ << summary(OutcomeText(event.end), event.counts, note) << std::endl;
    return saved;
  }

  const ModemOptions& options_;
  std::string flashPath_;
  std::string tag_;
  std::ostream& out_;
  std::ostream& err_;
  PseudoTerminal pty_;
  std::optional<DeviceLink> link_;
  SimulatedModem modem_;
  std::string unwritten_;
  std::optional<TimePoint> wake_;
  bool finishing_ = false;
  int boots_ = 0;  // the loader's boots said so far
  int exitStatus_ = 0;
  std::optional<TimePoint> lastReplyOut_;  // when THANK YOU was written, with --once
};

// "dir/flash.bin" for modem "com3": "dir/flash-com3.bin".
std::string FlashPathFor(const std::string& flashPath, const std::string& tag) {
  const std::size_t slash = flashPath.rfind('/');
  const std::size_t dot = flashPath.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  if (!hasExtension) return flashPath + "-" + tag;
  return flashPath.substr(0, dot) + "-" + tag + flashPath.substr(dot);
}

// All modems of the run, served by one loop: each is quiet most of the time, so one thread
// keeps every line's times however many there are.
class ModemRun {
public:
  ModemRun(const ModemOptions& options, std::ostream& out, std::ostream& err) : err_(err) {
    if (options.count == 0) {
      lines_.push_back(std::make_unique<ModemLine>(options, options.linkPath, options.flashPath, "", out, err));
      return;
    }
    for (int i = 0; i < options.count; ++i) {
      const int number = options.first + i;
      std::string link = options.linkPath.empty() ? std::string() : options.linkPath + std::to_string(number);
      std::string tag = link.empty() ? "modem" + std::to_string(number) : LeafOf(link);
      lines_.push_back(
          std::make_unique<ModemLine>(options, link, FlashPathFor(options.flashPath, tag), tag, out, err));
    }
  }

  int run() {
    std::vector<bool> ended(lines_.size(), false);
    int exitStatus = 0;
    std::size_t left = lines_.size();
    for (;;) {
      TimePoint now = ModemClock::now();
      std::optional<TimePoint> wake;
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (ended[i]) continue;
        const ModemLine::State state = lines_[i]->advance(now);
        if (state == ModemLine::State::Broken) return 1;
        if (state == ModemLine::State::Ended) {
          ended[i] = true;
          exitStatus = std::max(exitStatus, lines_[i]->exitStatus());
          --left;
          continue;
        }
        if (auto w = lines_[i]->wake(); w && (!wake || *w < *wake)) wake = w;
      }
      if (left == 0) return exitStatus;

      std::vector<pollfd> fds;
      std::vector<std::size_t> which;
      for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (ended[i]) continue;
        fds.push_back(lines_[i]->pollFor());
        which.push_back(i);
      }
      fds.push_back({signals_.fd(), POLLIN, 0});
      int n = ::poll(fds.data(), fds.size(), PollTimeout(wake, now));
      if (n < 0 && errno != EINTR) {
        err_ << "qrv750-modem: poll: " << std::strerror(errno) << std::endl;
        return 1;
      }
      if (n <= 0) continue;
      if (fds.back().revents & POLLIN) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
          if (!ended[i]) lines_[i]->stopped();
        }
        return 0;
      }
      for (std::size_t k = 0; k < which.size(); ++k) {
        if ((fds[k].revents & (POLLIN | POLLERR | POLLHUP)) && !lines_[which[k]]->readInput()) return 1;
      }
    }
  }

private:
  std::ostream& err_;
  StopSignals signals_;  // first: in place before any ready line is printed
  std::vector<std::unique_ptr<ModemLine>> lines_;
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
