// Intel HEX written by tools nobody here wrote (objcopy, srec_cat) must become exactly the image
// those tools read back from it, blank-padded to the flash size, and the same block upload file.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "convert/FirmwareNames.h"
#include "convert/ImageFile.h"
#include "convert/UploadFile.h"

using namespace convert_test;
using qrv::BinaryFile;

namespace {

struct Chunk {
  std::size_t offset;
  std::string bytes;
};

std::string RandomBytes(std::mt19937& random, std::size_t n) {
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Non-overlapping chunks of random data, in address order, between from and to.
std::vector<Chunk> RandomChunks(std::mt19937& random, std::size_t from, std::size_t to, int count) {
  std::vector<std::size_t> starts;
  for (int i = 0; i < count; ++i) starts.push_back(from + random() % (to - from));
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<Chunk> chunks;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t room = (i + 1 < starts.size() ? starts[i + 1] : to) - starts[i];
    const std::size_t length = std::min<std::size_t>(room, random() % 40000 + 1);
    chunks.push_back({starts[i], RandomBytes(random, length)});
  }
  return chunks;
}

std::string ImageOf(const std::vector<Chunk>& chunks) {
  std::string image = BlankImage();
  for (const Chunk& c : chunks) Patch(image, c.offset, c.bytes);
  return image;
}

std::string Hex(std::size_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", value);
  return text;
}

class Oracle : public ::testing::Test {
protected:
  TempDir dir;
  std::mt19937 random{20240611};

  void SetUp() override {
    if (!HaveTool("objcopy") || !HaveTool("srec_cat")) GTEST_SKIP() << "objcopy or srec_cat not installed";
  }

  void Shell(const std::string& commandLine) {
    const CommandResult r = RunCommand(dir, commandLine);
    ASSERT_EQ(r.status, 0) << commandLine << "\n" << r.err;
  }

  // Writes each chunk to a file of its own and returns srec_cat's inputs placing them.
  std::string SrecCatInputs(const std::vector<Chunk>& chunks) {
    std::string inputs;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const std::string name = dir / ("chunk" + std::to_string(i) + ".bin");
      WriteFile(name, chunks[i].bytes);
      inputs += " " + name + " -binary -offset " + Hex(chunks[i].offset);
    }
    return inputs;
  }

  // The block upload file cut from the open image file.
  std::string UploadFileOf(BinaryFile& image) {
    qrv::FileBeside upload;
    qrv::CreateUploadFile(dir / "out.FWB", upload);
    int blocks = 0;
    qrv::BuildUploadFile(image, upload.file(), blocks);
    upload.putInPlace();
    return ReadFile(dir / "out.FWB");
  }

  // Converts hexName through the image file to the block upload file and checks both against
  // the tool's own reading of the HEX (referenceName, a binary starting at address `start`)
  // and against the image the HEX was made from.
  void ExpectConvertsLikeTheTool(const std::string& hexName, const std::string& referenceName,
                                 std::size_t start, const std::string& original) {
    qrv::FileBeside made;
    qrv::MakeBlankImage(dir / "fw.BIN", made);
    qrv::ImportIntelHex(dir / hexName, made.file());
    const std::string ours = UploadFileOf(made.file());
    made.putInPlace();
    const std::string imported = ReadFile(dir / "fw.BIN");
    BinaryFile image;

    std::string reference = std::string(start, '\xFF') + ReadFile(dir / referenceName);
    ASSERT_LE(reference.size(), static_cast<std::size_t>(qrv::ImageSize));
    reference.resize(static_cast<std::size_t>(qrv::ImageSize), '\xFF');
    EXPECT_TRUE(SameBytes(imported, reference)) << "against the tool's image";
    EXPECT_TRUE(SameBytes(imported, original)) << "against the image the HEX was made from";

    WriteFile(dir / "reference.BIN", reference);
    image.open(dir / "reference.BIN", BinaryFile::Mode::Read);
    EXPECT_TRUE(ours == UploadFileOf(image)) << "block upload files differ";
  }
};

}  // namespace

TEST_F(Oracle, ObjcopyFullFlash) {
  const std::string original = RandomBytes(random, static_cast<std::size_t>(qrv::ImageSize));
  WriteFile(dir / "flash.bin", original);
  Shell("objcopy -I binary -O ihex " + dir / "flash.bin" + " " + dir / "flash.hex");
  Shell("objcopy -I ihex -O binary --gap-fill 0xff " + dir / "flash.hex" + " " + dir / "ref.bin");
  ExpectConvertsLikeTheTool("flash.hex", "ref.bin", 0, original);
}

TEST_F(Oracle, ObjcopyMostlyBlankImagesAtOddAddresses) {
  // Below 1 MiB objcopy writes segment records, above it linear ones; the first case crosses.
  for (std::size_t start : {std::size_t{0xE0005}, std::size_t{0x2F0001}, std::size_t{0}}) {
    SCOPED_TRACE(Hex(start));
    std::string data(900 * 1024, '\xFF');
    for (const Chunk& c : RandomChunks(random, 0, data.size(), 12)) Patch(data, c.offset, c.bytes);
    WriteFile(dir / "data.bin", data);
    Shell("objcopy -I binary -O ihex --change-addresses " + Hex(start) + " " + dir / "data.bin" + " " +
          dir / "data.hex");
    Shell("objcopy -I ihex -O binary --gap-fill 0xff " + dir / "data.hex" + " " + dir / "ref.bin");
    std::string original = BlankImage();
    Patch(original, start, data);
    ExpectConvertsLikeTheTool("data.hex", "ref.bin", start, original);
  }
}

TEST_F(Oracle, ObjcopyRewritesHexWithGaps) {
  const std::vector<Chunk> chunks = RandomChunks(random, 0, static_cast<std::size_t>(qrv::ImageSize), 10);
  Shell("srec_cat" + SrecCatInputs(chunks) + " -o " + dir / "gaps.hex" + " -Intel");
  Shell("objcopy -I ihex -O ihex " + dir / "gaps.hex" + " " + dir / "objcopy.hex");
  Shell("objcopy -I ihex -O binary --gap-fill 0xff " + dir / "objcopy.hex" + " " + dir / "ref.bin");
  ExpectConvertsLikeTheTool("objcopy.hex", "ref.bin", chunks.front().offset, ImageOf(chunks));
}

TEST_F(Oracle, SrecCatSegmentRecordsBelowOneMebibyte) {
  const std::size_t oneMebibyte = 1 << 20;
  const std::vector<std::vector<Chunk>> images = {
      {{0, RandomBytes(random, oneMebibyte)}},
      RandomChunks(random, 0, oneMebibyte, 12),
  };
  for (const std::vector<Chunk>& chunks : images) {
    SCOPED_TRACE(chunks.size());
    Shell("srec_cat" + SrecCatInputs(chunks) + " -o " + dir / "seg.hex" + " -Intel -address-length=3");
    Shell("srec_cat " + dir / "seg.hex" + " -Intel -fill 0xFF 0 " + Hex(qrv::ImageSize) + " -o " +
          dir / "ref.bin" + " -binary");
    ExpectConvertsLikeTheTool("seg.hex", "ref.bin", 0, ImageOf(chunks));
  }
}
