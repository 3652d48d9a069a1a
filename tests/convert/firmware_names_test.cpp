#include <gtest/gtest.h>

#include "convert/FirmwareNames.h"

using qrv::FirmwareKind;

TEST(FirmwareNames, ChosenNameGivesExtensionStemAndPaths) {
  const struct {
    const char* chosen;
    const char* extension;
    const char* stem;
    const char* image;
    const char* upload;
    FirmwareKind kind;
  } cases[] = {
      {"fw.hex", "HEX", "fw", "fw.BIN", "fw.FWB", FirmwareKind::IntelHex},
      {"fw.h86", "H86", "fw", "fw.BIN", "fw.FWB", FirmwareKind::IntelHex},
      {"FW.Mcs", "MCS", "FW", "FW.BIN", "FW.FWB", FirmwareKind::IntelHex},
      {"fw.hexadecimal", "HEX", "fw", "fw.BIN", "fw.FWB", FirmwareKind::IntelHex},
      {"fw.bin", "BIN", "fw", "fw.BIN", "fw.FWB", FirmwareKind::Image},
      {"fw.fwb", "FWB", "fw", "fw.BIN", "fw.fwb", FirmwareKind::UploadFile},
      {"fw.old.hex", "OLD", "fw", "fw.BIN", "fw.FWB", FirmwareKind::Unknown},
      {"fw.bi", "BI", "fw", "fw.BIN", "fw.FWB", FirmwareKind::Unknown},
      {"fw.", "", "fw", "fw.BIN", "fw.FWB", FirmwareKind::Unknown},
      // Without a dot the first three characters are the extension and the stem is empty.
      {"firmware", "FIR", "", ".BIN", ".FWB", FirmwareKind::Unknown},
      {"hexfile", "HEX", "", ".BIN", ".FWB", FirmwareKind::IntelHex},
      {".hex", "HEX", "", ".BIN", ".FWB", FirmwareKind::IntelHex},
      // Directories are kept, and a dot in them does not count.
      {"/home/u/my.dir/fw.bin", "BIN", "/home/u/my.dir/fw", "/home/u/my.dir/fw.BIN",
       "/home/u/my.dir/fw.FWB", FirmwareKind::Image},
      {"v1.2/fw.v3.mcs", "V3.", "v1.2/fw", "v1.2/fw.BIN", "v1.2/fw.FWB", FirmwareKind::Unknown},
      {"my.dir/hexfile", "HEX", "my.dir/", "my.dir/.BIN", "my.dir/.FWB", FirmwareKind::IntelHex},
      {"my.dir/up.FWB", "FWB", "my.dir/up", "my.dir/up.BIN", "my.dir/up.FWB", FirmwareKind::UploadFile},
      {"", "", "", ".BIN", ".FWB", FirmwareKind::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const qrv::FirmwareNames names = qrv::NamesForChosenFile(c.chosen);
    EXPECT_EQ(names.chosenExtension, c.extension);
    EXPECT_EQ(names.nameStem, c.stem);
    EXPECT_EQ(names.imagePath, c.image);
    EXPECT_EQ(names.uploadPath, c.upload);
    EXPECT_EQ(names.kind, c.kind);
  }
}
