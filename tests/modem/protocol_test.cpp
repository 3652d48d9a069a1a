// The flash loader's dialogue, block checks and faults, driven through SimulatedModem without
// a baud rate and with a made-up clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "ModemTestBlocks.h"
#include "SimulatedModem.h"

using namespace qrv::modem;
using namespace qrv::modem::testing;
using namespace std::chrono_literals;

namespace {

class Dialogue {
public:
  explicit Dialogue(ModemOptions options = {}) : modem_(options) {}

  // Sends bytes now and returns what the modem answers at once.
  std::string send(std::string_view bytes) {
    modem_.receive(bytes, now_);
    return wait(0s);
  }
  // Lets time pass and returns what the modem said meanwhile.
  std::string wait(Duration d) {
    now_ += d;
    modem_.advance(now_);
    return modem_.takeOutput();
  }
  // UP MC, GO and the erase, up to the request for the first block.
  void startUpload() {
    ASSERT_EQ(send("UP MC\r"), "READY\r\n");
    ASSERT_EQ(send("GO\r"), "ERASING...\r\n");
    ASSERT_EQ(wait(1s), "ERASE COMPLETE\r\nSEND\r\n");
  }
  std::vector<UploadEvent> events() { return modem_.takeEvents(); }
  const FlashLoader& loader() const { return modem_.loader(); }
  std::string flashAt(std::size_t offset, std::size_t size = kBlockData) const {
    auto bytes = loader().flash().bytes().subspan(offset, size);
    return std::string(bytes.begin(), bytes.end());
  }
  bool flashBlankExcept(std::initializer_list<int> blocks) const {
    auto bytes = loader().flash().bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      int block = static_cast<int>(i / kBlockData);
      if (std::find(blocks.begin(), blocks.end(), block) == blocks.end() && bytes[i] != 0xFF) return false;
    }
    return true;
  }

private:
  SimulatedModem modem_;
  TimePoint now_ = TimePoint{} + 1h;
};

const std::string kBlank(kBlockData, '\xFF');

}  // namespace

TEST(ModemDialogue, GoodBlocksAreWrittenAtTheirAddressesAndTheUploadCompletes) {
  Dialogue d;
  d.startUpload();
  // First and last block of the flash, and one with letters among its address digits.
  for (int index : {0, 0xAA000 / 1024, 4095}) EXPECT_EQ(d.send(Block(index)), "SEND\r\n") << index;
  EXPECT_TRUE(d.events().empty());

  EXPECT_EQ(d.send("UPLOAD DONE\r"), "THANK YOU\r\n");
  auto events = d.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].end, UploadEnd::Complete);
  EXPECT_EQ(events[0].counts, (UploadCounts{3, 0, 0}));
  EXPECT_EQ(d.flashAt(0), BlockData(0));
  EXPECT_EQ(d.flashAt(0xAA000), BlockData(0xAA000 / 1024));
  EXPECT_EQ(d.flashAt(0x3FFC00), BlockData(4095));
  EXPECT_TRUE(d.flashBlankExcept({0, 0xAA000 / 1024, 4095}));
  EXPECT_EQ(d.loader().mode(), FlashLoader::Mode::Idle);
}

TEST(ModemDialogue, OnlyTheExactCommandsInTheRightOrderAreAnswered) {
  Dialogue d;
  EXPECT_EQ(d.send("GO\r"), "") << "GO before an upload command";
  EXPECT_EQ(d.send("up mc\r"), "");
  EXPECT_EQ(d.send("UP  MC\r"), "");
  EXPECT_EQ(d.send("HELLO\r\n"), "");
  EXPECT_EQ(d.send("UPLOAD DONE\r"), "") << "nothing to complete";
  // A line end of CR LF, and a command split over two reads.
  EXPECT_EQ(d.send("UP BU"), "");
  EXPECT_EQ(d.send("LK\r\n"), "READY\r\n");
  EXPECT_EQ(d.send("UP MC\r"), "READY\r\n") << "an uploader that did not see READY yet asks again";
  EXPECT_EQ(d.send("GO\r"), "ERASING...\r\n");
  EXPECT_EQ(d.wait(290ms), "") << "still erasing";
  EXPECT_EQ(d.send("GO\r"), "") << "ignored while erasing";
  EXPECT_EQ(d.wait(10ms), "ERASE COMPLETE\r\nSEND\r\n");
}

TEST(ModemDialogue, ALineFeedAfterACommandDoesNotStartABlock) {
  Dialogue d;
  d.startUpload();
  // Appended, not "\n" + Block(7): GCC 12 at -O3 warns falsely (-Wrestrict) on that insert.
  std::string lineFeedThenBlock = "\n";
  lineFeedThenBlock += Block(7);
  EXPECT_EQ(d.send(lineFeedThenBlock), "SEND\r\n");
  EXPECT_EQ(d.send("UPLOAD DONE\r\n"), "THANK YOU\r\n");
  EXPECT_EQ(d.send("UP MC\r\n"), "READY\r\n");
}

struct RefusedBlock {
  const char* name;
  std::string record;
};

class ModemRefusesBlock : public ::testing::TestWithParam<RefusedBlock> {};

TEST_P(ModemRefusesBlock, AsksForItAgainAndKeepsTheFlash) {
  Dialogue d;
  d.startUpload();
  const std::string& record = GetParam().record;
  ASSERT_EQ(record.size(), kBlockSize);
  EXPECT_EQ(d.send(record), "RESEND\r\n");
  EXPECT_TRUE(d.flashBlankExcept({}));
  EXPECT_EQ(d.loader().counts(), (UploadCounts{0, 1, 1}));
  // The refused block did not upset the framing: the next good one is taken as it is.
  EXPECT_EQ(d.send(Block(2)), "SEND\r\n");
  EXPECT_EQ(d.flashAt(2048), BlockData(2));
  EXPECT_EQ(d.loader().counts(), (UploadCounts{1, 1, 1}));
}

std::string WithChecksum(std::string record, int delta) {
  record.back() = static_cast<char>(record.back() + delta);
  return record;
}

std::string WithDataByte(std::string record, std::size_t at, char value) {
  record[6 + at] = value;  // the checksum is left as it was
  return record;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModemRefusesBlock,
    ::testing::Values(RefusedBlock{"checksum_one_off", WithChecksum(Block(1), 1)},
                      RefusedBlock{"data_changed", WithDataByte(Block(1), 1023, '\x5A')},
                      RefusedBlock{"not_on_a_block_boundary", Record("000401", BlockData(1))},
                      RefusedBlock{"beyond_the_flash", Record("400000", BlockData(1))},
                      RefusedBlock{"lower_case_digits", Record("0aa000", BlockData(1))},
                      RefusedBlock{"not_hexadecimal", Record("00G400", BlockData(1))},
                      RefusedBlock{"signed", Record("+00400", BlockData(1))},
                      RefusedBlock{"blank_padded", Record(" 00400", BlockData(1))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModemDialogue, AStalledPartialBlockIsDroppedAndAskedForAgain) {
  Dialogue d;
  d.startUpload();
  std::string block = Block(5);
  EXPECT_EQ(d.send(block.substr(0, 500)), "");
  EXPECT_EQ(d.wait(1900ms), "");
  // The stall counts from the last byte, not from the first.
  EXPECT_EQ(d.send(block.substr(500, 300)), "");
  EXPECT_EQ(d.wait(1900ms), "");
  EXPECT_EQ(d.send(block.substr(800)), "SEND\r\n");

  EXPECT_EQ(d.send(block.substr(0, 700)), "");
  EXPECT_EQ(d.wait(2100ms), "RESEND\r\n");
  EXPECT_EQ(d.loader().counts(), (UploadCounts{1, 1, 1}));
  // The dropped bytes are not glued to the front of the next block.
  EXPECT_EQ(d.send(Block(6)), "SEND\r\n");
  EXPECT_EQ(d.flashAt(6 * 1024), BlockData(6));
}

TEST(ModemDialogue, ANewUploadStartsFromABlankFlashAndFreshCounts) {
  Dialogue d;
  d.startUpload();
  EXPECT_EQ(d.send(WithChecksum(Block(3), 1)), "RESEND\r\n");
  EXPECT_EQ(d.send(Block(3)), "SEND\r\n");
  EXPECT_EQ(d.send("UPLOAD DONE\r"), "THANK YOU\r\n");
  d.events();

  d.startUpload();
  EXPECT_TRUE(d.flashBlankExcept({}));
  EXPECT_EQ(d.loader().counts(), (UploadCounts{0, 0, 0}));
  EXPECT_EQ(d.send(Block(9)), "SEND\r\n");
  EXPECT_EQ(d.send("UPLOAD DONE\r"), "THANK YOU\r\n");
  auto events = d.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].counts, (UploadCounts{1, 0, 0}));
  EXPECT_TRUE(d.flashBlankExcept({9}));
}

// A flashed modem left in its fixture boots again and answers READY as before: READY alone does
// not say a new modem is there.
TEST(ModemBootAgain, AfterThankYouItHearsNothingWhileItBootsThenAnswersReadyAgain) {
  ModemOptions options;
  options.bootAgain = 2s;
  Dialogue d(options);
  d.startUpload();
  EXPECT_EQ(d.send(Block(5)), "SEND\r\n");
  EXPECT_EQ(d.send("UPLOAD DONE\r"), "THANK YOU\r\n");
  EXPECT_EQ(d.events().size(), 1u);
  // Booting: the upload commands of an uploader that starts again at once are lost.
  EXPECT_EQ(d.send("UP MC\r"), "");
  EXPECT_EQ(d.wait(1900ms), "");
  EXPECT_EQ(d.send("UP MC\r"), "");
  EXPECT_EQ(d.loader().boots(), 0);
  // Booted, it says nothing by itself, and keeps what it was flashed with.
  EXPECT_EQ(d.wait(100ms), "");
  EXPECT_EQ(d.loader().boots(), 1);
  EXPECT_TRUE(d.flashBlankExcept({5}));
  EXPECT_EQ(d.send("UP MC\r"), "READY\r\n");
  // And takes the next upload as the first, then boots again.
  EXPECT_EQ(d.send("GO\r"), "ERASING...\r\n");
  EXPECT_EQ(d.wait(1s), "ERASE COMPLETE\r\nSEND\r\n");
  EXPECT_EQ(d.send(Block(6)), "SEND\r\n");
  EXPECT_EQ(d.send("UPLOAD DONE\r"), "THANK YOU\r\n");
  EXPECT_EQ(d.send("UP MC\r"), "");
  EXPECT_EQ(d.wait(2s), "");
  EXPECT_EQ(d.loader().boots(), 2);
  EXPECT_EQ(d.send("UP MC\r"), "READY\r\n");
}

TEST(ModemBootAgain, WithoutItTheLoaderAnswersTheNextUploadCommandAtOnce) {
  Dialogue d;
  d.startUpload();
  EXPECT_EQ(d.send("UPLOAD DONE\r"), "THANK YOU\r\n");
  EXPECT_EQ(d.send("UP MC\r"), "READY\r\n");
  EXPECT_EQ(d.loader().boots(), 0);
}

TEST(ModemDialogue, AnUploadCommandInTheMiddleOfATransferStartsAgain) {
  Dialogue d;
  d.startUpload();
  EXPECT_EQ(d.send(Block(0)), "SEND\r\n");
  EXPECT_EQ(d.send("UP MC\r"), "READY\r\n");
  auto events = d.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].end, UploadEnd::Abandoned);
  EXPECT_EQ(events[0].counts, (UploadCounts{1, 0, 0}));
  EXPECT_EQ(d.send("GO\r"), "ERASING...\r\n");
}

// One step of a scripted transfer: what the uploader sends and what the modem must answer.
struct Step {
  std::string send;
  std::string expect;
};

struct FaultCase {
  const char* name;
  std::function<void(ModemOptions&)> configure;
  std::vector<Step> steps;
  std::optional<UploadEnd> end;  // the event the script ends with, if any
  UploadCounts counts;
};

class ModemFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ModemFault, PlaysItsPart) {
  const FaultCase& c = GetParam();
  ModemOptions options;
  c.configure(options);
  Dialogue d(options);
  d.startUpload();
  for (std::size_t i = 0; i < c.steps.size(); ++i)
    EXPECT_EQ(d.send(c.steps[i].send), c.steps[i].expect) << "step " << i + 1;
  auto events = d.events();
  if (c.end) {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].end, *c.end);
  } else {
    EXPECT_TRUE(events.empty());
  }
  EXPECT_EQ(d.loader().counts(), c.counts);
}

const std::string kSend = "SEND\r\n", kResend = "RESEND\r\n", kDone = "UPLOAD DONE\r", kThanks = "THANK YOU\r\n";

INSTANTIATE_TEST_SUITE_P(
    Options, ModemFault,
    ::testing::Values(
        FaultCase{"none", [](ModemOptions&) {},
                  {{Block(0), kSend}, {Block(1), kSend}, {kDone, kThanks}},
                  UploadEnd::Complete, {2, 0, 0}},
        FaultCase{"resend_every_2", [](ModemOptions& o) { o.resendEvery = 2; },
                  {{Block(0), kSend}, {Block(1), kResend}, {Block(1), kSend}, {Block(2), kSend},
                   {Block(3), kResend}, {Block(3), kSend}, {kDone, kThanks}},
                  UploadEnd::Complete, {4, 2, 0}},
        // Once per block: the copy that was asked for is taken, even when it is bad first.
        FaultCase{"resend_every_1_with_a_bad_copy", [](ModemOptions& o) { o.resendEvery = 1; },
                  {{Block(0), kResend}, {WithChecksum(Block(0), 1), kResend}, {Block(0), kSend},
                   {Block(1), kResend}, {Block(1), kSend}},
                  std::nullopt, {2, 3, 1}},
        FaultCase{"garbage_every_1", [](ModemOptions& o) { o.garbageEvery = 1; },
                  {{Block(0), "#?~\r\n"}, {Block(0), kSend}, {Block(1), "#?~\r\n"}, {Block(1), kSend},
                   {kDone, kThanks}},
                  UploadEnd::Complete, {2, 0, 0}},
        FaultCase{"fail_at_2", [](ModemOptions& o) { o.failAt = 2; },
                  {{Block(0), kSend}, {Block(1), "FAILED\r\n"}, {Block(2), ""}, {"GO\r", ""},
                   {"UP MC\r", "READY\r\n"}},
                  UploadEnd::Failed, {2, 0, 0}},
        FaultCase{"silent_after_1", [](ModemOptions& o) { o.silentAfter = 1; },
                  {{Block(0), ""}, {Block(0), ""}, {kDone, ""}, {"UP MC\r", "READY\r\n"}},
                  UploadEnd::Silent, {1, 0, 0}},
        FaultCase{"hangup_at_2", [](ModemOptions& o) { o.hangupAt = 2; },
                  {{Block(0), kSend}, {Block(1), ""}, {"UP MC\r", ""}, {Block(2), ""}},
                  UploadEnd::HungUp, {2, 0, 0}},
        // A fault block that was bad first is played when its first good copy arrives.
        FaultCase{"fail_at_1_after_a_bad_copy", [](ModemOptions& o) { o.failAt = 1; },
                  {{WithChecksum(Block(4), -1), kResend}, {Block(4), "FAILED\r\n"}},
                  UploadEnd::Failed, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// --stop-reading-at: after its block the loader asks for the next one, then reads nothing more
// (what the uploader writes stays in the device) and asks RESEND every gap, for ever.
TEST(ModemStopReading, AfterItsBlockTheLoaderReadsNothingAndKeepsAskingRESEND) {
  ModemOptions options;
  options.stopReadingAt = 2;
  Dialogue d(options);
  d.startUpload();
  EXPECT_EQ(d.send(Block(0)), kSend);
  EXPECT_TRUE(d.loader().reading());
  EXPECT_EQ(d.send(Block(1)), kSend);
  EXPECT_FALSE(d.loader().reading());
  EXPECT_EQ(d.send(Block(2)), "");
  EXPECT_EQ(d.wait(DeafResendGap), kResend);
  EXPECT_EQ(d.wait(DeafResendGap * 3), std::string(kResend) + std::string(kResend) + std::string(kResend));
  EXPECT_EQ(d.send(kDone), "") << "an upload command is not heard either";
  EXPECT_TRUE(d.events().empty());
  EXPECT_EQ(d.loader().counts(), (UploadCounts{2, 4, 0}));
  EXPECT_TRUE(d.flashBlankExcept({0, 1}));
}

TEST(ModemErase, ErrorReportsComeOneLineAtATimeBeforeTheErasesEnd) {
  ModemOptions options;
  options.eraseErrors = 2;
  options.eraseTime = 50ms;
  Dialogue d(options);
  EXPECT_EQ(d.send("UP MC\r"), "READY\r\n");
  EXPECT_EQ(d.send("GO\r"), "ERASING...\r\n");
  // Spaced out, so that an uploader taking one line per tick is never flooded.
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i)
    if (std::string s = d.wait(EraseReportGap); !s.empty()) lines.push_back(s);
  ASSERT_EQ(lines.size(), 5u);
  for (int pair = 0; pair < 2; ++pair) {
    EXPECT_EQ(lines[2 * pair].rfind("ERASE ERROR", 0), 0u) << lines[2 * pair];
    EXPECT_EQ(lines[2 * pair + 1].rfind("BLOCK ", 0), 0u) << lines[2 * pair + 1];
    EXPECT_EQ(lines[2 * pair + 1].find("ERASE"), std::string::npos);
    EXPECT_TRUE(lines[2 * pair].ends_with("\r\n") && lines[2 * pair + 1].ends_with("\r\n"));
  }
  EXPECT_EQ(lines[4], "ERASE COMPLETE\r\nSEND\r\n");
}

struct ReadyCase {
  const char* name;
  std::function<void(ModemOptions&)> configure;
  int commandsUntilReady;  // 0: never
};

class ModemReadiness : public ::testing::TestWithParam<ReadyCase> {};

TEST_P(ModemReadiness, AnswersTheRightUploadCommandOfEveryUpload) {
  ModemOptions options;
  GetParam().configure(options);
  Dialogue d(options);
  for (int upload = 0; upload < 2; ++upload) {
    int n = 1;
    while (n <= 6 && d.send("UP MC\r").empty()) ++n;
    EXPECT_EQ(n, GetParam().commandsUntilReady == 0 ? 7 : GetParam().commandsUntilReady) << "upload " << upload;
    if (GetParam().commandsUntilReady == 0) return;
    EXPECT_EQ(d.send("GO\r"), "ERASING...\r\n");
    d.wait(1s);
    EXPECT_EQ(d.send("UPLOAD DONE\r"), "THANK YOU\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Options, ModemReadiness,
                         ::testing::Values(ReadyCase{"at_once", [](ModemOptions&) {}, 1},
                                           ReadyCase{"ready_after_3", [](ModemOptions& o) { o.readyAfter = 3; }, 3},
                                           ReadyCase{"no_ready", [](ModemOptions& o) { o.noReady = true; }, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModemNoise, StrayBytesPrecedeEveryKthReplyLineAndNeverEndALine) {
  ModemOptions options;
  options.noiseEvery = 2;
  Dialogue d(options);
  std::vector<std::string> replies = {d.send("UP MC\r"), d.send("GO\r"), d.wait(1s), d.send(Block(0)),
                                      d.send(Block(1)), d.send("UPLOAD DONE\r")};
  // Reply lines 2, 4 and 6 are noisy: ERASING, the SEND after ERASE COMPLETE, the second SEND.
  ASSERT_EQ(replies[2].rfind("ERASE COMPLETE\r\n", 0), 0u);
  replies[2].erase(0, std::string_view("ERASE COMPLETE\r\n").size());
  std::vector<std::string> plain = {"READY\r\n", "ERASING...\r\n", "SEND\r\n", "SEND\r\n", "SEND\r\n", "THANK YOU\r\n"};
  std::vector<bool> noisy = {false, true, true, false, true, false};
  for (std::size_t i = 0; i < replies.size(); ++i) {
    ASSERT_TRUE(replies[i].ends_with(plain[i])) << i;
    std::string noise = replies[i].substr(0, replies[i].size() - plain[i].size());
    EXPECT_EQ(!noise.empty(), noisy[i]) << i;
    EXPECT_LE(noise.size(), 4u);
    for (char c : noise) EXPECT_FALSE(c == '\r' || c == '\n' || std::isalpha(static_cast<unsigned char>(c))) << i;
  }
}

TEST(ModemRobustness, SurvivesAnyByteSoupAndStillTakesAnUpload) {
  std::mt19937 random(20240611);
  const std::vector<std::string> pieces = {"UP MC\r", "GO\r", "UPLOAD DONE\r", "U", "\r", "\n", "UP BULK\n",
                                           Block(1), Block(4095), WithChecksum(Block(2), 3),
                                           Block(1).substr(0, 600), Record("3FFFFF", BlockData(0))};
  for (int round = 0; round < 20; ++round) {
    ModemOptions options;
    options.resendEvery = 1 + round % 3;
    options.garbageEvery = 2 + round % 2;
    options.noiseEvery = 3;
    options.eraseErrors = round % 2;
    Dialogue d(options);
    for (int i = 0; i < 300; ++i) {
      switch (random() % 4) {
        case 0: {
          std::string bytes(1 + random() % 40, '\0');
          for (char& c : bytes) c = static_cast<char>(random());
          d.send(bytes);
          break;
        }
        case 1: d.wait(std::chrono::milliseconds(random() % 2500)); break;
        default: d.send(pieces[random() % pieces.size()]); break;
      }
    }
    d.wait(10s);
    // Whatever state the soup left, a fresh upload command is answered.
    EXPECT_NE(d.send("UP MC\r").find("READY\r\n"), std::string::npos) << "round " << round;
  }
}
