#pragma once
// Test helpers that build for every platform: a private temporary directory, whole-file reads
// and writes, and where the programs under test are.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace qrv::testsupport {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    // A new directory of a random name, made by us alone (creating an existing one fails).
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    do {
      path = base / ("qrv-test-" + std::to_string(random()));
    } while (!fs::create_directory(path));
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A program of build/bin ($QRV_BIN_DIR).
inline std::string BinPath(const std::string& program) {
  const char* bin = std::getenv("QRV_BIN_DIR");
  return std::string(bin ? bin : "build/bin") + "/" + program;
}

}  // namespace qrv::testsupport
