#pragma once
// Small helpers shared by the test folders: those of TempFiles.h, and for Linux a scoped file
// size limit, a locale per thread and a child process whose output is read line by line.
#include <fcntl.h>
#include <locale.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/TempFiles.h"

extern char** environ;

namespace qrv::testsupport {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sets (or, with no value, unsets) an environment variable until destroyed.
class ScopedEnv {
public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

class ScopedCurrentDir {
public:
  explicit ScopedCurrentDir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCurrentDir() { fs::current_path(old_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
  fs::path old_;
};

// Holds the process's file size limit at `bytes` (0: files may be created but not grown), with
// SIGXFSZ ignored so that a write past it fails with EFBIG ("Disk full", even for root) instead
// of ending the test; the old limit and handler come back at the end of the scope.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit low = saved_;
    low.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

// Root passes every file permission check, so a read-only directory would not stop it. This
// takes that power from the calling thread's effective capabilities (they are per thread) until
// destroyed; for anyone else it changes nothing. A program started meanwhile gets its root
// power back on exec: start it through WithoutRootFilePower::Command instead.
class WithoutRootFilePower {
public:
  WithoutRootFilePower() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~(kBit(CAP_DAC_OVERRIDE) | kBit(CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutRootFilePower() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutRootFilePower(const WithoutRootFilePower&) = delete;
  WithoutRootFilePower& operator=(const WithoutRootFilePower&) = delete;

  // program and args run without that power (util-linux setpriv drops it from the capability
  // bounding set, which exec cannot restore). Unchanged when not root.
  static std::vector<std::string> Command(const std::string& program, std::vector<std::string> args) {
    if (::geteuid() != 0) {
      args.insert(args.begin(), program);
      return args;
    }
    std::vector<std::string> command{"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--",
                                     program};
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }

  // Whether Command can drop it here (a container may refuse to change the bounding set).
  static bool CommandWorks();

private:
  static constexpr __u32 kBit(int cap) { return __u32{1} << cap; }
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// A folder that may be read but not written, as a user meets one (a share, another user's
// folder); writable again (for removing it) when destroyed. Root writes there all the same
// unless its file power is dropped (WithoutRootFilePower): stopsThisThread() tells.
class ReadOnlyFolder {
public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  ~ReadOnlyFolder() {
    std::error_code error;
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, error);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Whether a new file is refused there now (a probe made is removed again).
  bool stopsThisThread() const {
    const fs::path probe = folder_ / ".probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

private:
  fs::path folder_;
};

// Switches the calling thread to a locale, e.g. "de_DE.UTF-8", until destroyed. A locale the
// machine has not compiled is compiled from its sources (package locales) into a private
// directory, which glibc is pointed at through LOCPATH.
class ThreadLocale {
public:
  explicit ThreadLocale(const std::string& name) {
    locale_ = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale_ == nullptr && compile(name)) locale_ = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (locale_ != nullptr) previous_ = ::uselocale(locale_);
  }
  ~ThreadLocale() {
    if (locale_ != nullptr) {
      ::uselocale(previous_);
      ::freelocale(locale_);
    }
    if (dir_) ::unsetenv("LOCPATH");  // its directory goes with this object
  }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

  bool active() const { return locale_ != nullptr; }

private:
  bool compile(const std::string& name);

  std::optional<TempDir> dir_;
  locale_t locale_ = nullptr;
  locale_t previous_ = nullptr;
};

inline int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

// A child process: standard output read line by line, standard error into a file (or the
// test's own when stderrPath is empty); killed and reaped at the end of the test whatever
// happened. With Input::Pipe its standard input is a pipe that closeInput() ends, for a child
// that holds something until its input closes.
class ChildProcess {
public:
  enum class Input { Inherited, Pipe };

  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& stderrPath,
               Input input = Input::Inherited) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int in[2] = {-1, -1};
    if (input == Input::Pipe && ::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!stderrPath.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::string path = program;
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int err = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (in[0] >= 0) ::close(in[0]);
    in_ = in[1];
    if (err != 0) {
      // The destructor does not run for a constructor that throws.
      pid_ = -1;
      closeInput();
      ::close(out_);
      throw std::runtime_error("cannot start " + program);
    }
  }
  ~ChildProcess() {
    closeInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of its standard output, without the line end; nothing at its end or when
  // none comes within the patience.
  std::optional<std::string> readLine(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (!readMore(deadline)) return std::nullopt;
    }
  }

  // All of its standard output until it closes (or the patience runs out).
  std::string readAll(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + patience;
    while (readMore(deadline)) {
    }
    return std::exchange(buffer_, {});
  }

  // False when the process ends (its output closes) within `grace`; true otherwise. What it
  // prints meanwhile is kept for readLine.
  bool keepsRunningFor(std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    while (readMore(deadline)) {
    }
    return !outputClosed_;
  }

  // Ends its standard input (Input::Pipe); nothing otherwise.
  void closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // Its exit status (128 + signal when killed); -1 when it did not end in time.
  int waitExit(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + patience;
    int status = 0;
    for (;;) {
      const pid_t r = ::wait4(pid_, &status, WNOHANG, &usage_);
      if (r == pid_) break;
      if (r < 0 || Clock::now() > deadline) return -1;
      ::poll(nullptr, 0, 10);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // CPU seconds (user + system) the process used; valid after waitExit.
  double cpuSeconds() const {
    return usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec + (usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) / 1e6;
  }

private:
  bool readMore(Clock::time_point deadline) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) {
      outputClosed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  bool outputClosed_ = false;
  std::string buffer_;
  rusage usage_{};
};

// name is "<source>.<charmap>", e.g. "en_US.UTF-8".
inline bool ThreadLocale::compile(const std::string& name) {
  const auto dot = name.find('.');
  if (dot == std::string::npos) return false;
  dir_.emplace();
  ChildProcess localedef("/usr/bin/localedef", {"-c", "-i", name.substr(0, dot), "-f", name.substr(dot + 1), *dir_ / name},
                         *dir_ / "localedef.err");
  localedef.readAll();
  localedef.waitExit();
  if (!fs::exists(dir_->path / name)) return false;
  ::setenv("LOCPATH", dir_->path.c_str(), 1);
  return true;
}

inline bool WithoutRootFilePower::CommandWorks() {
  if (::geteuid() != 0) return true;
  const auto probe = Command("/bin/true", {});
  ChildProcess child(probe[0], {probe.begin() + 1, probe.end()}, "/dev/null");
  child.readAll();
  return child.waitExit() == 0;
}

}  // namespace qrv::testsupport
