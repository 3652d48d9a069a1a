// The blocks that go on the line are the blocks that were checked, whatever happens to the
// file's name or contents between the check and the send: a file renamed over it is not
// sent, and one rewritten in place or cut short ends the run with a file error instead of
// sending unchecked or stale bytes. The same for a ready file and for one just converted.
#include <filesystem>
#include <fstream>

#include "SequencerFixture.h"

namespace qrv::test {
namespace {

using SentFile = SequencerFixture;

enum class Change { InPlace, Renamed, CutShort };
enum class When { Handshake, Blocks };
enum class Source { Ready, Converted };

constexpr int kBlocks = 3;

std::string Block(const std::string& file, int i) { return file.substr(std::size_t(i) * UploadBlockSize, UploadBlockSize); }

TEST_F(SentFile, OnlyTheCheckedBlocksGoOnTheLine) {
  struct Case {
    const char* what;
    Change change;
    When when;
    int blocksSent;         // of the checked file, before the run ends
    const char* errorPart;  // empty: the run completes
  };
  const Case cases[] = {
      {"rewritten in place during the handshake", Change::InPlace, When::Handshake, 0, "changed after it was checked: block 1"},
      {"rewritten in place during the blocks", Change::InPlace, When::Blocks, 1, "changed after it was checked: block 2"},
      {"renamed over during the handshake", Change::Renamed, When::Handshake, kBlocks, ""},
      {"renamed over during the blocks", Change::Renamed, When::Blocks, kBlocks, ""},
      {"cut short during the handshake", Change::CutShort, When::Handshake, 0, "changed after it was checked: its size"},
      {"cut short during the blocks", Change::CutShort, When::Blocks, 1, "Read beyond end of file"},
  };
  const std::string checked = testsupport::SoundUploadFile(kBlocks);
  // The same number of blocks for a change in place, more for a rename (as a newer firmware).
  const std::string otherSameSize = testsupport::SoundUploadFile(kBlocks, 0x40);
  const std::string otherLarger = testsupport::SoundUploadFile(kBlocks + 5, 0x40);
  bool first = true;
  for (const Source source : {Source::Ready, Source::Converted}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(source == Source::Ready ? "ready file" : "converted file");
      if (!first) {  // a fresh line, directory and sequencer for each case
        TearDown();
        errors.clear();
        SetUp();
      }
      first = false;
      if (source == Source::Ready) {
        readyWithBlocks(kBlocks);
      } else {
        // The image whose conversion is the checked file above.
        std::string image;
        for (int i = 0; i < kBlocks; ++i) image += std::string(BlockDataSize, static_cast<char>(i + 1));
        writeFile("fw.bin", image);
        seq->controls().CommPortBoxText = "1";
        seq->controls().BaudRateBoxText = "19200";
        seq->Btn2UploadClick();
        ticks(3);
        chooser.answer = (dir / "fw.bin").string();
        seq->BtnChooseFileClick();
        ticks(4);  // 123, 124, 42
        ASSERT_EQ(seq->BlockCount(), kBlocks) << (errors.empty() ? "" : errors.front());
      }
      const fs::path file = seq->Names().uploadPath;
      {
        std::ifstream in(file, std::ios::binary);
        ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), checked);
      }
      auto change = [&] {
        switch (c.change) {
          case Change::InPlace:
            std::ofstream(file, std::ios::binary | std::ios::trunc) << otherSameSize;
            break;
          case Change::Renamed:
            std::ofstream(file.string() + ".new", std::ios::binary) << otherLarger;
            fs::rename(file.string() + ".new", file);
            break;
          case Change::CutShort:
            fs::resize_file(file, c.when == When::Handshake ? 0 : UploadBlockSize + UploadBlockSize / 2);
            break;
        }
      };

      seq->BtnStartRunClick();
      ticks(1);  // 44
      if (c.when == When::Handshake) change();
      modemSays("READY\r\n");
      ticks(2);  // 45, 54
      modemSays("ERASING...\r\n");
      ticks(2);  // 55, 56
      modemSays("ERASE COMPLETE\r\n");
      ticks(3);  // 57, 58, 66
      modemHears(50);
      std::string heard;
      for (int i = 0; i < kBlocks + 1 && seq->SequencerState() == 67; ++i) {
        if (c.when == When::Blocks && i == 1) change();
        modemSays("SEND\r\n");
        ticks(1);
        heard += modemHears();
      }
      std::string expected;
      for (int i = 0; i < c.blocksSent; ++i) expected += Block(checked, i);
      // Compared as a whole; on a mismatch only the sizes are shown, not kilobytes of bytes.
      auto same = [](const std::string& got, const std::string& want) {
        return got == want ? ::testing::AssertionSuccess()
                           : ::testing::AssertionFailure() << "heard " << got.size() << " bytes, not the "
                                                           << want.size() << " expected";
      };
      if (*c.errorPart) {
        EXPECT_TRUE(same(heard, expected));
        ASSERT_EQ(errors.size(), 1u) << errors.front() << " / " << errors.back();
        EXPECT_NE(errors[0].find(c.errorPart), std::string::npos) << errors[0];
        EXPECT_EQ(seq->SequencerState(), 0);
        EXPECT_TRUE(seq->controls().BtnRepeatUpload);
        EXPECT_FALSE(seq->controls().Label10.visible);
      } else {
        ticks(1);  // 73
        heard += modemHears();
        EXPECT_TRUE(same(heard, expected + "UPLOAD DONE\r"));
        modemSays("THANK YOU\r\n");
        ticks(3);  // 74, 75, 82
        EXPECT_EQ(seq->controls().Label10.text, "The 750 will re-boot. Upload is complete");
        EXPECT_TRUE(errors.empty()) << errors.front();
      }
    }
  }
}

}  // namespace
}  // namespace qrv::test
