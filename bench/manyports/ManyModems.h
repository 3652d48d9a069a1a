#pragma once
// What the benchmarks of many ports share: one random image, N paced simulated modems from one
// qrv750-modem process, `fwbtool upload` run as a user runs it (under /usr/bin/time), and the
// figures of an upload report, every modem's flash checked against the image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace qrv::bench {

using testsupport::ChildProcess;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr int kBlockData = 1024;
constexpr int kUploadBlock = 1031;
constexpr int kCommandBytes = 3 + 12;  // "GO" and "UPLOAD DONE", each with its carriage return
constexpr std::size_t kFlashSize = 4 * 1024 * 1024;

inline std::vector<int> NumberList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

// The same image of `blocks` random blocks every call, so that every run takes the same file.
inline std::string RandomImage(int blocks) {
  std::mt19937 random(750);
  std::string image(static_cast<std::size_t>(blocks) * kBlockData, '\0');
  for (char& c : image) c = static_cast<char>(random() & 0xFF);
  return image;
}

// qrv750-modem --count N --once, pacing itself at the baud rate: ports 1 to N are the links
// dir/dosdevices/com1..N (or `links`1..N, for a device server to serve), and modem k's flash
// ends in dir/flash-comK.bin. Null, with the reason on standard error, when they do not start.
inline std::unique_ptr<ChildProcess> StartModems(const std::string& bin, const TempDir& dir, int modems, int baud,
                                                 const std::string& eraseTime, std::string links = {}) {
  if (links.empty()) links = dir / "dosdevices/com";
  auto modem = std::make_unique<ChildProcess>(
      bin + "/qrv750-modem",
      std::vector<std::string>{"--count", std::to_string(modems), "--link", links, "--flash",
                               dir / "flash.bin", "--once", "--baud", std::to_string(baud), "--erase-time", eraseTime},
      dir / "modem.err");
  for (int i = 0; i < modems; ++i) {
    if (!modem->readLine()) {
      std::fprintf(stderr, "the modems did not start: %s\n", ReadFile(dir / "modem.err").c_str());
      return nullptr;
    }
  }
  return modem;
}

struct ProcessFigures {
  int status = -1;
  double wall = 0;   // start to exit
  double cpu = 0;    // user + system
  long peakKiB = 0;  // largest resident set
};

// fwbtool upload --port 1-N of dir/fw.bin to the modems of StartModems, its report into
// dir/report.json, exactly as a user runs it; its standard error in dir/upload.err.
// `more` are further options of fwbtool upload (--pace ticks, --gap 10).
inline ProcessFigures RunFwbtoolUpload(const std::string& bin, const TempDir& dir, int modems, int baud,
                                       const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"-f", "%e %U %S %M", "-o", dir / "time.txt", bin + "/fwbtool", "upload", "--port",
                                   "1-" + std::to_string(modems), "--baud", std::to_string(baud), "--dosdevices",
                                   dir / "dosdevices", "--report", dir / "report.json"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(dir / "fw.bin");
  ChildProcess upload("/usr/bin/time", args, dir / "upload.err");
  upload.readAll(std::chrono::hours(24));
  ProcessFigures fig;
  fig.status = upload.waitExit(std::chrono::minutes(1));
  double user = 0, system = 0;
  std::sscanf(ReadFile(dir / "time.txt").c_str(), "%lf %lf %lf %ld", &fig.wall, &user, &system, &fig.peakKiB);
  fig.cpu = user + system;
  if (fig.status != 0) {
    std::fprintf(stderr, "fwbtool ended with %d: %s\n", fig.status, ReadFile(dir / "upload.err").c_str());
  }
  return fig;
}

struct ReportFigures {
  bool ok = false;
  // Per port: its line time (GO, the blocks and resends of its report, UPLOAD DONE, ten bits a
  // byte) over its upload time in the report (the tick that saw READY to the tick that took
  // THANK YOU).
  std::map<int, double> utilisation;
  double modemMinutes = 0;  // the ports' whole runs (opening the port to its end) added up
  long blocksWritten = 0;   // blocks sent and sent again, all ports
};

// The figures of an upload report whose every port completed with the image whole in its
// modem's flash (the modems of StartModems in dir); ok false, with the reason on standard
// error, otherwise.
inline ReportFigures ReadReport(const std::string& reportPath, const TempDir& dir, const std::string& image, int baud) {
  ReportFigures fig;
  std::string flash = image;
  flash.resize(kFlashSize, '\xFF');
  const nlohmann::json report = nlohmann::json::parse(ReadFile(reportPath));
  for (const auto& port : report.at("ports")) {
    const int number = port.at("port").get<int>();
    if (port.at("outcome") != "complete" ||
        ReadFile(dir / ("flash-com" + std::to_string(number) + ".bin")) != flash) {
      std::fprintf(stderr, "com%d did not receive the image whole\n", number);
      return fig;
    }
    const int sent = port.at("blocks_sent").get<int>() + port.at("resends").get<int>();
    fig.blocksWritten += sent;
    const double line = (static_cast<double>(sent) * kUploadBlock + kCommandBytes) * 10.0 / baud;
    fig.utilisation[number] = line / port.at("upload_seconds").get<double>();
    fig.modemMinutes += port.at("seconds").get<double>() / 60.0;
  }
  fig.ok = !fig.utilisation.empty();
  return fig;
}

// The values sorted, for the worst, the median and the tail.
inline std::vector<double> Sorted(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values;
}

inline std::vector<double> Values(const std::map<int, double>& byPort) {
  std::vector<double> out;
  for (const auto& [port, value] : byPort) out.push_back(value);
  return Sorted(std::move(out));
}

inline double Median(const std::vector<double>& sorted) { return sorted.empty() ? 0 : sorted[sorted.size() / 2]; }

}  // namespace qrv::bench
