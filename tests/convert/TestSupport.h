#pragma once
// Helpers of the conversion tests: image expectations and running a command line, besides the
// temporary directory and whole-file reads and writes that all test folders share.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/ImageFile.h"
#include "support/TestSupport.h"

namespace convert_test {

namespace fs = std::filesystem;
using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using qrv::testsupport::WriteFile;

inline std::string BlankImage() { return std::string(static_cast<std::size_t>(qrv::ImageSize), '\xFF'); }

// Places bytes into image at offset.
inline void Patch(std::string& image, std::size_t offset, const std::string& bytes) {
  image.replace(offset, bytes.size(), bytes);
}

// Compares two images and names the first differing offset instead of printing megabytes.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
  }
  const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin());
  const auto offset = diff.first - actual.begin();
  return ::testing::AssertionFailure()
         << "first difference at offset 0x" << std::hex << offset << ": 0x"
         << int(static_cast<std::uint8_t>(*diff.first)) << ", expected 0x"
         << int(static_cast<std::uint8_t>(*diff.second));
}

struct CommandResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs a shell command line with its standard output and error captured in files of dir.
inline CommandResult RunCommand(const TempDir& dir, const std::string& commandLine) {
  const std::string out = dir / ".stdout";
  const std::string err = dir / ".stderr";
  const int raw = std::system((commandLine + " >" + out + " 2>" + err).c_str());
  CommandResult result;
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace convert_test
