// Times the conversion steps in-process, each as the window runs it in one tick, and prints the
// median of several runs, wall clock and the process's CPU time (user + system; less disturbed
// by other work on a busy machine):
//   convert_bench FULL.hex IMAGE.bin WORKDIR [RUNS]
// FULL.hex is converted through WORKDIR/bench.BIN to WORKDIR/bench.FWB; IMAGE.bin (a 4 MiB
// image) is cut into WORKDIR/image.FWB.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"
#include "convert/UploadFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Instant {
  Clock::time_point wall = Clock::now();
  double cpuMs = [] {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  }();
};

struct Samples {
  std::vector<double> wall, cpu;
  void add(const Instant& from, const Instant& to) {
    wall.push_back(Milliseconds(to.wall - from.wall));
    cpu.push_back(to.cpuMs - from.cpuMs);
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: convert_bench FULL.hex IMAGE.bin WORKDIR [RUNS]\n");
    return 2;
  }
  const std::string hexPath = argv[1];
  const std::string imagePath = argv[2];
  const std::string work = argv[3];
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 11;

  Samples blank, import, build, total, imageToFwb;
  try {
    for (int r = 0; r < runs; ++r) {
      qrv::FileBeside image, upload;
      qrv::BinaryFile chosenImage;
      int blocks = 0;
      const Instant t0;
      qrv::MakeBlankImage(work + "/bench.BIN", image);
      const Instant t1;
      qrv::ImportIntelHex(hexPath, image.file());
      const Instant t2;
      qrv::CreateUploadFile(work + "/bench.FWB", upload);
      qrv::BuildUploadFile(image.file(), upload.file(), blocks);
      image.putInPlace();
      upload.putInPlace();
      const Instant t3;
      blank.add(t0, t1);
      import.add(t1, t2);
      build.add(t2, t3);
      total.add(t0, t3);

      const Instant t4;
      chosenImage.open(imagePath, qrv::BinaryFile::Mode::Read);
      qrv::CreateUploadFile(work + "/image.FWB", upload);
      qrv::BuildUploadFile(chosenImage, upload.file(), blocks);
      chosenImage.close();
      upload.putInPlace();
      imageToFwb.add(t4, Instant());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "convert_bench: %s\n", e.what());
    return 1;
  }
  std::printf("in-process, median of %d runs, milliseconds    wall      cpu\n", runs);
  const auto print = [](const char* what, const Samples& s) {
    std::printf("  %-40s %8.2f %8.2f\n", what, Median(s.wall), Median(s.cpu));
  };
  print("MakeBlankImage", blank);
  print("ImportIntelHex", import);
  print("CreateUploadFile + BuildUploadFile + in place", build);
  print("HEX -> image -> fwb", total);
  print("image -> fwb (4 MiB image file)", imageToFwb);
  return 0;
}
