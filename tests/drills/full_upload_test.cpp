// A whole 4 MiB flash, every block of it, through fwbtool upload to the simulated modem.
#include <iostream>

#include "DrillSupport.h"

namespace qrv::testsupport {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Sends a random image through the upload tool and passes only if the run exits with 0, prints no
// errors, does not spin, and leaves the modem's flash file equal to the image byte for byte.
TEST(FullUpload, EveryBlockOfTheFlashArrivesIdentical) {
  TempDir dir;
  const std::string image = RandomImage(kFlashSize / kBlockSize, 4096);
  WriteFile(dir / "fw.bin", image);
  auto modem = StartModem(dir, 2, dir / "flash.bin", {"--once"}, "modem.err");

  // The modem is started first, with the same directory and number 2 as here. The times are
  // printed before any check, so a failed run still shows them.
  const UploadRun run = Upload(dir, 2, dir / "fw.bin", "upload.err", 840s);
  std::cout << "full upload: " << run.wall << " s wall, " << run.cpu << " s cpu\n";
  RecordProperty("wall_seconds", std::to_string(run.wall));
  EXPECT_EQ(run.status, 0) << run.output << run.errors;
  EXPECT_THAT(run.output, HasSubstr(kSaysComplete));
  EXPECT_EQ(run.errors, "");
  ExpectNoSpinning(run.cpu, run.wall);
  auto summary = ModemSummary(*modem);
  ASSERT_TRUE(summary) << ReadFile(dir / "modem.err");
  EXPECT_THAT(*summary, HasSubstr("upload complete: 4096 blocks"));
  EXPECT_TRUE(ReadFile(dir / "flash.bin") == image) << "the flash received differs from the image";
}

}  // namespace
}  // namespace qrv::testsupport
