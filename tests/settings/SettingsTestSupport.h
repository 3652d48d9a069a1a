#pragma once
// Helpers for the settings tests: a private temporary directory, whole-file reads and
// writes, collected reports, and scoped changes of HOME, the current directory and the file
// size limit (which makes a write fail even for root).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"

namespace settings_test {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/qrv-settings-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A file that exists and stats as a regular file but fails every read with EIO, even for root.
inline void LinkToUnreadableFile(const std::string& path) { fs::create_symlink("/proc/self/mem", path); }

struct Reports {
  std::vector<std::string> texts;
  qrv::SettingsReport callback() {
    return [this](const std::string& text) { texts.push_back(text); };
  }
};

class ScopedHome {
public:
  explicit ScopedHome(const std::optional<std::string>& home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    set(home);
  }
  ~ScopedHome() { set(old_); }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

private:
  static void set(const std::optional<std::string>& home) {
    if (home) {
      ::setenv("HOME", home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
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

// Files may be created but not grown: every write fails with EFBIG ("Disk full").
class ScopedNoFileGrowth {
public:
  ScopedNoFileGrowth() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old_;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  ~ScopedNoFileGrowth() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldSignal_);
  }
  ScopedNoFileGrowth(const ScopedNoFileGrowth&) = delete;
  ScopedNoFileGrowth& operator=(const ScopedNoFileGrowth&) = delete;

private:
  rlimit old_{};
  sighandler_t oldSignal_ = SIG_DFL;
};

}  // namespace settings_test
