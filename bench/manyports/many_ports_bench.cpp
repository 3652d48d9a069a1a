// Many-port benchmark: fwbtool upload to 1, 4, 16 and 32 simulated modems at once, each pacing
// itself at the baud rate, all taking the same file. One fwbtool process per modem count, run
// as a user runs it (under /usr/bin/time for its CPU time and peak memory); its --report gives
// each port's time from the tick that saw READY to the tick that took THANK YOU, its blocks and
// its resends. Every modem's flash is checked against the image.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "manyports/ManyModems.h"

namespace {

using namespace qrv::bench;

struct CountFigures {
  int modems = 0;
  bool ok = false;
  std::vector<double> utilisation;  // line time / upload time, per modem, sorted
  double wall = 0;                  // fwbtool, start to exit
  double cpu = 0;                   // fwbtool, user + system
  double modemMinutes = 0;          // the ports' whole runs added up
  long blocksWritten = 0;           // blocks sent and sent again, all ports
  long peakKiB = 0;                 // fwbtool's peak resident memory
  double modemCpu = 0;              // the simulator's, for the machine's load
};

CountFigures RunCount(const std::string& bin, int modems, int blocks, int baud, const std::string& eraseTime,
                      const std::vector<std::string>& fwbtoolOptions) {
  CountFigures fig;
  fig.modems = modems;
  TempDir dir;
  const std::string image = RandomImage(blocks);
  WriteFile(dir / "fw.bin", image);
  auto modem = StartModems(bin, dir, modems, baud, eraseTime);
  if (!modem) return fig;
  const ProcessFigures upload = RunFwbtoolUpload(bin, dir, modems, baud, fwbtoolOptions);
  modem->waitExit(std::chrono::seconds(30));
  fig.modemCpu = modem->cpuSeconds();
  fig.wall = upload.wall;
  fig.cpu = upload.cpu;
  fig.peakKiB = upload.peakKiB;
  if (upload.status != 0) return fig;
  const ReportFigures report = ReadReport(dir / "report.json", dir, image, baud);
  fig.utilisation = Values(report.utilisation);
  fig.modemMinutes = report.modemMinutes;
  fig.blocksWritten = report.blocksWritten;
  fig.ok = report.ok;
  return fig;
}

int Usage() {
  std::fprintf(stderr,
               "usage: many_ports_bench --bin DIR [--modems 1,4,16,32] [--blocks 256] [--baud 38400] "
               "[--erase-time S] [--pace request|ticks] [--gap MS]\n"
               "  --pace and --gap go to fwbtool upload (a fwbtool that has them)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin, eraseTime = "0";
  std::vector<int> counts = {1, 4, 16, 32};
  int blocks = 256, baud = 38400;
  std::vector<std::string> fwbtoolOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--bin") bin = v;
    else if (a == "--modems") counts = NumberList(v);
    else if (a == "--blocks") blocks = std::atoi(v.c_str());
    else if (a == "--baud") baud = std::atoi(v.c_str());
    else if (a == "--erase-time") eraseTime = v;
    else if (a == "--pace" || a == "--gap") fwbtoolOptions.insert(fwbtoolOptions.end(), {a, v});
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
    const CountFigures f = RunCount(bin, modems, blocks, baud, eraseTime, fwbtoolOptions);
    if (!f.ok) {
      std::printf("%6d  did not complete\n", modems);
      allOk = false;
      continue;
    }
    const double worst = f.utilisation.front();
    const double median = Median(f.utilisation);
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
