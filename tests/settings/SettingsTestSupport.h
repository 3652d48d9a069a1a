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

class ScopedHome : public qrv::testsupport::ScopedEnv {
public:
  explicit ScopedHome(const std::optional<std::string>& home) : ScopedEnv("HOME", home) {}
};

using qrv::testsupport::ScopedCurrentDir;

}  // namespace settings_test
