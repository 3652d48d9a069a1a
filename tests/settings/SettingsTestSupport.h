#pragma once
// Helpers for the settings tests: collected reports and scoped changes of HOME and the current
// directory, besides the temporary directory, whole-file reads and writes and the file size
// limit (which makes a write fail even for root) that all test folders share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"
#include "support/TestSupport.h"

namespace settings_test {

namespace fs = std::filesystem;
using qrv::testsupport::FileSizeLimit;
using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using qrv::testsupport::WithoutRootFilePower;
using qrv::testsupport::WriteFile;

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

}  // namespace settings_test
