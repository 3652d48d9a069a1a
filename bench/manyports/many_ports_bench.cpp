// Many-port benchmark: fwbtool upload to 1, 4, 16 and 32 simulated modems at once, each pacing
// itself at the baud rate, all taking the same file. One fwbtool process per modem count, run
// as a user runs it (under /usr/bin/time for its CPU time and peak memory); its --report gives
// each port's time from the tick that saw READY to the tick that took THANK YOU, its blocks and
// its resends. Every modem's flash is checked against the image.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using qrv::testsupport::ChildProcess;
using qrv::testsupport::ReadFile;
using qrv::testsupport::TempDir;
using qrv::testsupport::WriteFile;

constexpr int kBlockData = 1024;
constexpr int kUploadBlock = 1031;
constexpr int kCommandBytes = 3 + 12;  // "GO" and "UPLOAD DONE", each with its carriage return
constexpr std::size_t kFlashSize = 4 * 1024 * 1024;

std::vector<int> NumberList(const std::string& text) {
  std::vector<int> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

struct CountFigures {
  int modems = 0;
  bool ok = false;
  std::vector<double> utilisation;  // line time / upload time, per modem
  double wall = 0;                  // fwbtool, start to exit
  double cpu = 0;                   // fwbtool, user + system
  double modemMinutes = 0;          // the ports' whole runs added up
  long blocksWritten = 0;           // blocks sent and sent again, all ports
  long peakKiB = 0;                 // fwbtool's peak resident memory
  double modemCpu = 0;              // the simulator's, for the machine's load
};

CountFigures RunCount(const std::string& bin, int modems, int blocks, int baud, const std::string& eraseTime) {
  CountFigures fig;
  fig.modems = modems;
  TempDir dir;
  std::mt19937 random(750);
  std::string image(static_cast<std::size_t>(blocks) * kBlockData, '\0');
  for (char& c : image) c = static_cast<char>(random() & 0xFF);
  WriteFile(dir / "fw.bin", image);

  ChildProcess modem(bin + "/qrv750-modem",
                     {"--count", std::to_string(modems), "--link", dir / "dosdevices/com", "--flash", dir / "flash.bin",
                      "--once", "--baud", std::to_string(baud), "--erase-time", eraseTime},
                     dir / "modem.err");
  for (int i = 0; i < modems; ++i) {
    if (!modem.readLine()) {
      std::fprintf(stderr, "many_ports_bench: the modems did not start: %s\n", ReadFile(dir / "modem.err").c_str());
      return fig;
    }
  }
  ChildProcess upload("/usr/bin/time",
                      {"-f", "%e %U %S %M", "-o", dir / "time.txt", bin + "/fwbtool", "upload", "--port",
                       "1-" + std::to_string(modems), "--baud", std::to_string(baud), "--dosdevices",
                       dir / "dosdevices", "--report", dir / "report.json", dir / "fw.bin"},
                      dir / "upload.err");
  upload.readAll(std::chrono::hours(24));
  const int status = upload.waitExit(std::chrono::minutes(1));
  modem.waitExit(std::chrono::seconds(30));
  fig.modemCpu = modem.cpuSeconds();
  double user = 0, system = 0;
  std::sscanf(ReadFile(dir / "time.txt").c_str(), "%lf %lf %lf %ld", &fig.wall, &user, &system, &fig.peakKiB);
  fig.cpu = user + system;
  if (status != 0) {
    std::fprintf(stderr, "many_ports_bench: fwbtool ended with %d: %s\n", status, ReadFile(dir / "upload.err").c_str());
    return fig;
  }

  std::string flash = image;
  flash.resize(kFlashSize, '\xFF');
  const nlohmann::json report = nlohmann::json::parse(ReadFile(dir / "report.json"));
  for (const auto& port : report.at("ports")) {
    const int number = port.at("port").get<int>();
    if (port.at("outcome") != "complete" ||
        ReadFile(dir / ("flash-com" + std::to_string(number) + ".bin")) != flash) {
      std::fprintf(stderr, "many_ports_bench: com%d did not receive the image whole\n", number);
      return fig;
    }
    const int sent = port.at("blocks_sent").get<int>() + port.at("resends").get<int>();
    fig.blocksWritten += sent;
    const double line = (static_cast<double>(sent) * kUploadBlock + kCommandBytes) * 10.0 / baud;
    fig.utilisation.push_back(line / port.at("upload_seconds").get<double>());
    fig.modemMinutes += port.at("seconds").get<double>() / 60.0;
  }
  fig.ok = true;
  return fig;
}

int Usage() {
  std::fprintf(stderr,
               "usage: many_ports_bench --bin DIR [--modems 1,4,16,32] [--blocks 256] [--baud 38400] "
               "[--erase-time S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin, eraseTime = "0";
  std::vector<int> counts = {1, 4, 16, 32};
  int blocks = 256, baud = 38400;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--bin") bin = v;
    else if (a == "--modems") counts = NumberList(v);
    else if (a == "--blocks") blocks = std::atoi(v.c_str());
    else if (a == "--baud") baud = std::atoi(v.c_str());
    else if (a == "--erase-time") eraseTime = v;
    else return Usage();
  }
  if (bin.empty() || blocks < 1 || baud < 1 || counts.empty()) return Usage();

  std::printf("%d blocks per modem at %d baud, modem erase %s s; utilisation = line time / (READY to THANK YOU)\n",
              blocks, baud, eraseTime.c_str());
  std::printf("%6s %9s %9s %9s %8s %8s %8s %11s %9s %12s %9s %9s %10s\n", "modems", "util.min", "util.med",
              "worst/1", "wall s", "cpu s", "cpu/wall", "cpu/mod-min", "(x single)", "cpu ms/block", "(x single)",
              "peak MiB", "modem cpu");
  double single = 0, singleCpuPerModemMinute = 0, singleCpuPerBlock = 0;
  bool allOk = true;
  for (int modems : counts) {
    const CountFigures f = RunCount(bin, modems, blocks, baud, eraseTime);
    if (!f.ok) {
      std::printf("%6d  did not complete\n", modems);
      allOk = false;
      continue;
    }
    std::vector<double> u = f.utilisation;
    std::sort(u.begin(), u.end());
    const double worst = u.front();
    const double median = u[u.size() / 2];
    const double cpuPerModemMinute = f.cpu / f.modemMinutes;
    // The same per block written: a run that goes faster has fewer modem-minutes for the
    // same work, so this one tells the cost apart from the pace.
    const double cpuPerBlock = 1000.0 * f.cpu / static_cast<double>(f.blocksWritten);
    if (single == 0) {
      // The first count is the reference; run.sh puts 1 first.
      single = worst;
      singleCpuPerModemMinute = cpuPerModemMinute;
      singleCpuPerBlock = cpuPerBlock;
    }
    std::printf("%6d %9.4f %9.4f %9.4f %8.1f %8.2f %8.3f %11.3f %9.2f %12.3f %9.2f %9.1f %10.2f\n", modems, worst,
                median, worst / single, f.wall, f.cpu, f.cpu / f.wall, cpuPerModemMinute,
                cpuPerModemMinute / singleCpuPerModemMinute, cpuPerBlock, cpuPerBlock / singleCpuPerBlock,
                static_cast<double>(f.peakKiB) / 1024.0, f.modemCpu);
    std::fflush(stdout);
  }
  return allOk ? 0 : 1;
}
