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
      // A typed Windows path: its folders' dots do not count either.
      {"C:\\Users\\john.doe\\fw.hex", "HEX", "C:\\Users\\john.doe\\fw", "C:\\Users\\john.doe\\fw.BIN",
       "C:\\Users\\john.doe\\fw.FWB", FirmwareKind::IntelHex},
      {"C:\\Users\\john.doe\\fw.old.hex", "OLD", "C:\\Users\\john.doe\\fw", "C:\\Users\\john.doe\\fw.BIN",
       "C:\\Users\\john.doe\\fw.FWB", FirmwareKind::Unknown},
      {"C:\\fw\\v1.2/fw.ihex", "IHE", "C:\\fw\\v1.2/fw", "C:\\fw\\v1.2/fw.BIN", "C:\\fw\\v1.2/fw.FWB",
       FirmwareKind::Unknown},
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

// fwbtool's and the line window's reading: the file's own name's last extension, on either
// platform's separators, .ihex and .ihx among Intel HEX; the files made beside it are named
// after the name up to that extension.
TEST(FirmwareNames, LastExtensionGivesTheKindWhateverTheFolders) {
  const struct {
    const char* chosen;
    const char* extension;
    const char* stem;
    FirmwareKind kind;
  } cases[] = {
      {"fw-2.1.0.hex", "HEX", "fw-2.1.0", FirmwareKind::IntelHex},
      {"fw.old.hex", "HEX", "fw.old", FirmwareKind::IntelHex},
      {"fw.ihex", "IHEX", "fw", FirmwareKind::IntelHex},
      {"FW.IHX", "IHX", "FW", FirmwareKind::IntelHex},
      {"fw.H86", "H86", "fw", FirmwareKind::IntelHex},
      {"fw.mcs", "MCS", "fw", FirmwareKind::IntelHex},
      {"fw.hexadecimal", "HEXADECIMAL", "fw", FirmwareKind::Unknown},
      {"fw.hex.bin", "BIN", "fw.hex", FirmwareKind::Image},
      {"fw-2.1.0.fwb", "FWB", "fw-2.1.0", FirmwareKind::UploadFile},
      {"C:\\Users\\john.doe\\fw.hex", "HEX", "C:\\Users\\john.doe\\fw", FirmwareKind::IntelHex},
      {"/home/john.doe/fw.hex", "HEX", "/home/john.doe/fw", FirmwareKind::IntelHex},
      {"C:\\Users\\john.doe\\firmware", "", "C:\\Users\\john.doe\\firmware", FirmwareKind::Unknown},
      {"/home/john.doe/firmware", "", "/home/john.doe/firmware", FirmwareKind::Unknown},
      {"my.dir/hexfile", "", "my.dir/hexfile", FirmwareKind::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const qrv::FirmwareNames names = qrv::NamesForChosenFile(c.chosen, qrv::ExtensionRule::LastDot);
    EXPECT_EQ(names.chosenExtension, c.extension);
    EXPECT_EQ(names.nameStem, c.stem);
    EXPECT_EQ(names.kind, c.kind);
    EXPECT_EQ(names.imagePath, std::string(c.stem) + ".BIN");
    EXPECT_EQ(names.uploadPath, c.kind == FirmwareKind::UploadFile ? std::string(c.chosen) : std::string(c.stem) + ".FWB");
  }
}
