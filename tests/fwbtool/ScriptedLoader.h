#pragma once
// A flash loader played by the test on a pseudo-terminal of its own, for the replies no
// simulated modem gives: FAILED followed at once by a hang-up, or a loader that asks for blocks
// and then takes no byte more.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace qrv::testsupport {

class ScriptedLoader {
public:
  static constexpr const char* kHangUp = "<hang up>";
  struct Script {
    // The reply to block n (1 = the first block received), SEND for blocks beyond them; one
    // that ends in kHangUp closes the line after the rest of it, as soon as the uploader has
    // had the time to read it (and before its next tick).
    std::vector<std::string> blockReplies;
    // After the erase: asks for blocks every 100 ms and never reads the line again.
    bool deafInTheBlocks = false;
  };

  // The loader on link `link` (its directory is made).
  ScriptedLoader(const std::string& link, Script script) : script_(std::move(script)) {
    char name[128] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    // Not inherited by the uploader started next: its copy would keep the line up.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_symlink(name, link);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedLoader() {
    done_ = true;
    thread_.join();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  int blocksReceived() const { return blocks_.load(); }

private:
  void put(const std::string& text) {
    for (std::size_t at = 0; at < text.size() && !done_;) {
      const ssize_t n = ::write(master_, text.data() + at, text.size() - at);
      if (n > 0) at += static_cast<std::size_t>(n);
      else ::usleep(1000);
    }
  }
  void serve() {
    enum { Handshake, Go, Blocks, Deaf, Gone } phase = Handshake;
    std::string input;
    while (!done_ && phase != Gone) {
      if (phase == Deaf) {
        put("SEND\r\n");
        ::usleep(100'000);
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) {
        ::usleep(10'000);
        continue;
      }
      input.append(chunk, static_cast<std::size_t>(n));
      if (phase == Handshake && (input.find("UP MC\r") != std::string::npos || input.find("UP BULK\r") != std::string::npos)) {
        put("READY\r\n");
        input.clear();
        phase = Go;
      } else if (phase == Go && input.find("GO\r") != std::string::npos) {
        put("ERASING\r\nERASE COMPLETE\r\nSEND\r\n");
        input.clear();
        phase = script_.deafInTheBlocks ? Deaf : Blocks;
      }
      while (phase == Blocks && input.size() >= 1031) {
        input.erase(0, 1031);
        const std::size_t n = static_cast<std::size_t>(++blocks_);
        const std::string reply = n <= script_.blockReplies.size() ? script_.blockReplies[n - 1] : "SEND\r\n";
        if (reply.ends_with(kHangUp)) {
          put(reply.substr(0, reply.size() - std::string(kHangUp).size()));
          ::usleep(20'000);
          ::close(master_);
          ::close(slave_);
          master_ = -1;
          slave_ = -1;
          phase = Gone;
        } else {
          put(reply);
        }
      }
      if (phase == Blocks && input.find("UPLOAD DONE\r") != std::string::npos) {
        put("THANK YOU\r\n");
        input.clear();
      }
    }
  }

  Script script_;
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> done_{false};
  std::atomic<int> blocks_{0};
  std::thread thread_;
};

}  // namespace qrv::testsupport
