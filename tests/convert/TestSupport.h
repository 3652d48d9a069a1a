#pragma once
// Helpers of the conversion tests: image expectations, besides the temporary directory and
// whole-file reads and writes that all test folders share. CommandSupport.h runs command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/ImageFile.h"
#include "support/TempFiles.h"

namespace convert_test {

namespace fs = std::filesystem;
using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using qrv::testsupport::WriteFile;

// The names in a directory, sorted.
inline std::vector<std::string> Entries(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

}  // namespace convert_test
