#pragma once
// Shared by the fault drills and the full upload: the simulated modem on a link in a private
// directory, fwbtool upload against it, and what both leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

#include "support/TestSupport.h"

namespace qrv::testsupport {

constexpr std::size_t kFlashSize = 4 * 1024 * 1024;
constexpr std::size_t kBlockSize = 1024;

// `blocks` blocks of random data, none of them blank, so that every one must be sent.
inline std::string RandomImage(std::size_t blocks, unsigned seed) {
  std::mt19937 random(seed);
  std::string image(blocks * kBlockSize, '\0');
  for (auto& ch : image) ch = static_cast<char>(random() & 0xFF);
  for (std::size_t b = 0; b < blocks; ++b) image[b * kBlockSize] = static_cast<char>(b & 0x7F);
  return image;
}

// The flash the modem should hold after the image went up whole.
inline std::string FlashOf(const std::string& image) {
  std::string flash = image;
  flash.resize(kFlashSize, '\xFF');
  return flash;
}

// The simulated modem on DIR/dosdevices/comN, ready to talk once constructed.
inline std::unique_ptr<ChildProcess> StartModem(const TempDir& dir, int port, const std::string& flash,
                                                std::vector<std::string> faults, const std::string& errName) {
  std::vector<std::string> args = {"--link", dir / ("dosdevices/com" + std::to_string(port)), "--flash", flash};
  args.insert(args.end(), faults.begin(), faults.end());
  auto modem = std::make_unique<ChildProcess>(BinPath("qrv750-modem"), args, dir / errName);
  auto ready = modem->readLine();
  EXPECT_TRUE(ready && ready->find("listening on") != std::string::npos) << ReadFile(dir / errName);
  return modem;
}

// The modems --count K on DIR/dosdevices/comFIRST ..., each with its flash DIR/flash-comN.bin,
// ready to talk once made.
inline std::unique_ptr<ChildProcess> StartModems(const TempDir& dir, int count, int first,
                                                 std::vector<std::string> more,
                                                 const std::string& errName = "modems.err") {
  std::vector<std::string> args = {"--count",  std::to_string(count), "--first", std::to_string(first),
                                   "--link",   dir / "dosdevices/com",  "--flash", dir / "flash.bin"};
  args.insert(args.end(), more.begin(), more.end());
  auto modems = std::make_unique<ChildProcess>(BinPath("qrv750-modem"), args, dir / errName);
  for (int i = 0; i < count; ++i) {
    auto ready = modems->readLine();
    EXPECT_TRUE(ready && ready->find("listening on") != std::string::npos) << ReadFile(dir / errName);
  }
  return modems;
}

// The modem's summary line of the upload that ended last ("... flash written ...").
inline std::optional<std::string> ModemSummary(ChildProcess& modem,
                                               std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  std::optional<std::string> line;
  while ((line = modem.readLine(patience)) && line->find("flash written") == std::string::npos) {
  }
  return line;
}

// Intel HEX for `data` from address 0, 32 bytes a record.
inline std::string IntelHex(const std::string& data) {
  std::string hex;
  char field[16];
  for (std::size_t at = 0; at < data.size(); at += 32) {
    const std::size_t n = std::min<std::size_t>(32, data.size() - at);
    unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
    std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<unsigned>(n), static_cast<unsigned>(at & 0xFFFF));
    hex += field;
    for (std::size_t i = 0; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(data[at + i]);
      sum += byte;
      std::snprintf(field, sizeof field, "%02X", byte);
      hex += field;
    }
    std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    hex += field;
  }
  return hex + ":00000001FF\r\n";
}

// The SHA-256 of a file as sha256sum prints it.
inline std::string Sha256Sum(const std::string& path) {
  std::string out;
  if (std::FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  return out.substr(0, out.find(' '));
}

struct UploadRun {
  int status = -1;
  std::string output;
  std::string errors;
  double cpu = 0;
  double wall = 0;
};

inline std::vector<std::string> UploadArgs(const TempDir& dir, int port, const std::string& file) {
  return {"upload", "--port", std::to_string(port), "--dosdevices", dir / "dosdevices", file};
}

// fwbtool upload run to its end.
inline UploadRun Upload(const TempDir& dir, int port, const std::string& file, const std::string& errName,
                        std::chrono::milliseconds patience = std::chrono::seconds(120)) {
  UploadRun run;
  const auto started = Clock::now();
  ChildProcess upload(BinPath("fwbtool"), UploadArgs(dir, port, file), dir / errName);
  run.output = upload.readAll(patience);
  run.status = upload.waitExit(std::chrono::seconds(10));
  run.wall = std::chrono::duration<double>(Clock::now() - started).count();
  run.cpu = upload.cpuSeconds();
  run.errors = ReadFile(dir / errName);
  return run;
}

// A program that waits between ticks uses a small part of the time it is alive.
inline void ExpectNoSpinning(double cpu, double wall) {
  EXPECT_LT(cpu, 0.25 * wall + 0.3) << "cpu " << cpu << " s in " << wall << " s";
}

constexpr const char* kComplete = "The 750 will re-boot. Upload is complete";
// What fwbtool prints for one port's complete upload, in its own words; the label above stays
// in the report's texts.
constexpr const char* kSaysComplete = "complete: the modem has the firmware";

}  // namespace qrv::testsupport
