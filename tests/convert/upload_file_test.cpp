/*
 * Cuts firmware images into block upload files in a temporary directory and checks the result byte
 * by byte, then tests the functions that read such a file back. The fixture writes an image, runs
 * the conversion and returns the text sum, block count and file bytes together. An independent
 * reader in the test recomputes addresses, checksums and the sum from the image, so the expected
 * values do not come from the converter. Fixed examples pin the format, seeded random images cover
 * many blocks, and the last tests run the ready-file check on converted files and on files that
 * are too large.
 */
#include <cstdio>
#include <random>
#include <string>

#include "TestSupport.h"
#include "convert/FirmwareNames.h"
#include "convert/UploadFile.h"
#include "convert/UploadFileCheck.h"

using namespace convert_test;
using qrv::BinaryFile;

namespace {

struct Built {
  std::string sum;
  // Starts at -1, which no real count equals, so a conversion that never sets it fails even where
  // 0 blocks are expected.
  int blockCount = -1;
  std::string file;
};

class UploadFile : public ::testing::Test {
protected:
  // Must stay declared before the two paths, since members are initialised in declaration order
  // and both paths are built from it.
  TempDir dir;
  const std::string imagePath = dir / "fw.BIN";
  const std::string uploadPath = dir / "fw.FWB";

  // Writes image as the image file and cuts it into the upload file.
  Built Build(const std::string& image) {
    WriteFile(imagePath, image);
    BinaryFile imageFile;
    qrv::FileBeside upload;
    imageFile.open(imagePath, BinaryFile::Mode::Read);
    qrv::CreateUploadFile(uploadPath, upload);
    Built built;
    built.sum = qrv::BuildUploadFile(imageFile, upload.file(), built.blockCount);
    // The conversion must leave both files open for its caller: the upload file still has to be
    // put in place afterwards.
    EXPECT_TRUE(imageFile.isOpen());
    EXPECT_TRUE(upload.file().isOpen());
    upload.putInPlace();
    built.file = ReadFile(uploadPath);
    return built;
  }
};

// Adds up the whole flash, counting bytes past the image's end as 0xFF, and keeps the low 16 bits
// as four upper-case digits. The 32-bit total cannot overflow: 4 MiB of 0xFF gives 0x3FC00000,
// whose low half is 0000.
std::string SumText(const std::string& image) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(qrv::ImageSize); ++i) {
    sum += i < image.size() ? static_cast<std::uint8_t>(image[i]) : 0xFF;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04X", sum & 0xFFFF);
  return text;
}

// Reads the upload file back the way the modem sees it and checks it against the image: every
// non-blank block once, in ascending order, with its address, data and checksum, then the sum.
void ExpectUploadFileOf(const std::string& image, const Built& built) {
  // An image that is too long is cut and a short one filled with 0xFF, so the loop below can take
  // a full 1024 bytes for each block.
  std::string padded = image.substr(0, static_cast<std::size_t>(qrv::ImageSize));
  padded.resize(static_cast<std::size_t>(qrv::ImageSize), '\xFF');
  const std::string& file = built.file;
  // A record is 6 address digits, 1024 data bytes and 1 checksum byte, 1031 in all; the 4 left
  // over are the sum at the end.
  ASSERT_EQ(file.size() % qrv::UploadBlockSize, 4u);
  std::size_t record = 0;
  for (int block = 0; block < qrv::ImageBlockCount; ++block) {
    const std::string data = padded.substr(static_cast<std::size_t>(block) * 1024, 1024);
    if (data == std::string(1024, '\xFF')) continue;
    SCOPED_TRACE("block " + std::to_string(block));
    // Strictly less, because the trailer must still follow this record. It also stops the helper
    // before a short file is indexed past its end.
    ASSERT_LT((record + 1) * qrv::UploadBlockSize, file.size());
    const std::string r = file.substr(record * qrv::UploadBlockSize, qrv::UploadBlockSize);
    char address[8];
    std::snprintf(address, sizeof address, "%06X", block * 1024);
    EXPECT_EQ(r.substr(0, 6), address);
    EXPECT_EQ(r.substr(6, 1024), data);
    unsigned checksum = 0;
    for (std::size_t i = 0; i < 1030; ++i) checksum += static_cast<std::uint8_t>(r[i]);
    EXPECT_EQ(static_cast<std::uint8_t>(r[1030]), checksum % 256);
    ++record;
  }
  // Catches surplus records after the last expected block, which the loop would not notice.
  EXPECT_EQ(file.size(), record * qrv::UploadBlockSize + 4);
  EXPECT_EQ(built.blockCount, static_cast<int>(record));
  EXPECT_EQ(built.sum, SumText(image));
  EXPECT_EQ(file.substr(file.size() - 4), built.sum);
}

std::string RandomSparseImage(unsigned seed) {
  std::mt19937 random(seed);
  std::string image = BlankImage();
  for (int run = 0; run < 40; ++run) {
    const std::size_t length = random() % 3000 + 1;
    // Leaving the length out of the range keeps the run inside the image. Runs may overlap, and
    // the later one then wins.
    const std::size_t offset = random() % (image.size() - length);
    for (std::size_t i = 0; i < length; ++i) image[offset + i] = static_cast<char>(random());
  }
  return image;
}

}  // namespace

TEST_F(UploadFile, WorkedExampleOneZeroByteAt0x1234) {
  std::string image = BlankImage();
  image[0x1234] = '\0';
  const Built built = Build(image);
  EXPECT_EQ(built.blockCount, 1);
  // A blank flash sums to 0000 in 16 bits; one byte going from 0xFF to 0 takes away 0xFF, which
  // wraps to FF01.
  EXPECT_EQ(built.sum, "FF01");
  ASSERT_EQ(built.file.size(), 1035u);
  EXPECT_EQ(built.file.substr(0, 6), "001000");
  std::string data(1024, '\xFF');
  // 0x1234 is 4660, which lies in the block at 4096 (0x1000), 564 bytes in.
  data[564] = '\0';
  EXPECT_EQ(built.file.substr(6, 1024), data);
  // The address digits add 289 and the 1023 bytes of 0xFF add 260865; 261154 modulo 256 is 34, or
  // 0x22.
  EXPECT_EQ(static_cast<std::uint8_t>(built.file[1030]), 0x22);
  EXPECT_EQ(built.file.substr(1031), "FF01");
}

TEST_F(UploadFile, BlankOrEmptyImageGivesOnlyTheTrailer0000) {
  for (const std::string& image : {BlankImage(), std::string()}) {
    SCOPED_TRACE(image.size());
    const Built built = Build(image);
    EXPECT_EQ(built.blockCount, 0);
    EXPECT_EQ(built.sum, "0000");
    EXPECT_EQ(built.file, "0000");
  }
}

TEST_F(UploadFile, ShortImageIsBlankBeyondItsEnd) {
  std::string image(1000, '\x5A');
  const Built built = Build(image);
  EXPECT_EQ(built.blockCount, 1);
  EXPECT_EQ(built.file.substr(0, 6), "000000");
  EXPECT_EQ(built.file.substr(6, 1024), image + std::string(24, '\xFF'));
  ExpectUploadFileOf(image, built);
}

TEST_F(UploadFile, AddressesAreSixUpperCaseDigits) {
  std::string image = BlankImage();
  // The first address needs a leading zero and letters; the second byte is the last of the flash,
  // so it falls in the last block.
  image[0xAA123] = '\x01';
  image[0x3FFFFF] = '\x02';
  const Built built = Build(image);
  ASSERT_EQ(built.blockCount, 2);
  EXPECT_EQ(built.file.substr(0, 6), "0AA000");
  EXPECT_EQ(built.file.substr(1031, 6), "3FFC00");
  ExpectUploadFileOf(image, built);

  EXPECT_EQ(qrv::AddressText(0), "000000");
  EXPECT_EQ(qrv::AddressText(1), "000400");
  EXPECT_EQ(qrv::AddressText(3), "000C00");
  EXPECT_EQ(qrv::AddressText(4095), "3FFC00");
}

TEST_F(UploadFile, RandomSparseImagesReadBackBlockForBlock) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::string image = RandomSparseImage(seed);
    ExpectUploadFileOf(image, Build(image));
  }
}

TEST_F(UploadFile, BytesBeyondFourMebibytesTakeNoPart) {
  const std::string image = RandomSparseImage(7);
  const Built plain = Build(image);
  // Zeros are not blank, so the extra 5000 bytes would add records if they were read.
  const Built longer = Build(image + std::string(5000, '\x00'));
  EXPECT_EQ(longer.file, plain.file);
  EXPECT_EQ(longer.sum, plain.sum);
}

TEST_F(UploadFile, ReplacesAnExistingUploadFile) {
  // Far longer than the 4-byte result, so any old content left behind would show.
  WriteFile(uploadPath, std::string(100000, 'x'));
  EXPECT_EQ(Build(BlankImage()).file, "0000");
}

TEST(UploadFileReading, BlockCountDropsTheTail) {
  // The sizes sit around multiples of 1031: 1030 is one byte short of a block, and 10314 is ten
  // blocks plus the 4-byte trailer.
  const struct {
    std::int64_t size;
    int count;
  } cases[] = {{0, 0}, {4, 0}, {1030, 0}, {1031, 1}, {1035, 1}, {10314, 10}, {1031 * 4096 + 4, 4096},
               {1031 * 7 + 1030, 7}};
  for (const auto& c : cases) EXPECT_EQ(qrv::BlockCountForSize(c.size), c.count) << c.size;
}

TEST(UploadFileReading, BlockChecksumIsTheSumOfTheFirst1030Bytes) {
  qrv::UploadBlock block;
  block.fill(0xFF);
  std::copy_n("001000", 6, block.begin());
  block[6 + 564] = 0;
  EXPECT_EQ(qrv::BlockChecksum(block), 0x22);
  block[1030] = 0x99;  // the checksum byte itself does not count
  EXPECT_EQ(qrv::BlockChecksum(block), 0x22);
}

// Whatever image the conversion cuts, the uploader's check of a ready file finds nothing in it.
TEST_F(UploadFile, WhatTheConversionWritesAlwaysPassesTheCheck) {
  std::mt19937 random(2024);
  auto randomBytes = [&](std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  std::string sparse = BlankImage();
  // The remainder by 255 gives 0 to 254, never the blank value 0xFF, so each write makes its block
  // one that must be stored.
  for (int i = 0; i < 300; ++i) sparse[random() % sparse.size()] = static_cast<char>(random() % 255);
  const struct {
    const char* what;
    std::string image;
  } cases[] = {
      {"blank", BlankImage()},
      {"empty file", ""},
      {"1000 bytes", randomBytes(1000)},
      {"sparse", sparse},
      {"full of data", randomBytes(static_cast<std::size_t>(qrv::ImageSize))},
      {"longer than the flash", randomBytes(static_cast<std::size_t>(qrv::ImageSize) + 5000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Built built = Build(c.image);
    BinaryFile file;
    file.open(uploadPath, BinaryFile::Mode::Read);
    const qrv::UploadFileFindings f = qrv::CheckUploadFile(file);
    // firstFault is dereferenced only if the expectation fails, as the streamed message is not
    // evaluated otherwise.
    EXPECT_TRUE(f.fitForUpload()) << *f.firstFault;
    EXPECT_FALSE(f.anyFinding());
    EXPECT_EQ(f.blocks, built.blockCount);
    EXPECT_EQ(f.imageSum, built.sum);
  }
}

// A file larger than the image could make (a multi-gigabyte file renamed .fwb) is refused on
// its size alone: not one block of it is read. Near the limit, every block still is.
TEST(UploadFileCheck, AFileLargerThanTheImageIsRefusedWithoutReadingIt) {
  TempDir dir;
  const struct {
    const char* what;
    std::int64_t size;
    bool tooMany;
    std::int64_t blocksRead;
  } cases[] = {
      {"3 GiB, sparse", std::int64_t{3} << 30, true, 0},
      {"one block too many", std::int64_t{qrv::ImageBlockCount + 1} * qrv::UploadBlockSize + 4, true, 0},
      {"as many blocks as the image", std::int64_t{qrv::ImageBlockCount} * qrv::UploadBlockSize + 4, false,
       qrv::ImageBlockCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "big.fwb";
    WriteFile(path, "");
    // Growing the empty file fills it with zeros without writing them out, so the 3 GiB case stays
    // cheap where the file system supports sparse files.
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(c.size));
    BinaryFile file;
    file.open(path, BinaryFile::Mode::Read);
    std::int64_t blocksRead = 0;
    // The callback runs once for each block the check reads, so its count shows whether the data
    // was touched.
    const qrv::UploadFileFindings f =
        qrv::CheckUploadFile(file, [&](const qrv::UploadBlock&, const qrv::BlockFindings&) { ++blocksRead; });
    EXPECT_EQ(f.tooManyBlocks, c.tooMany);
    EXPECT_FALSE(f.fitForUpload());  // zeros: bad addresses, checksums and trailer, or too many
    EXPECT_EQ(blocksRead, c.blocksRead);
    // Closed before the removal, as some platforms refuse to delete an open file; the next case
    // uses the same path.
    file.close();
    std::filesystem::remove(path);
  }
}
