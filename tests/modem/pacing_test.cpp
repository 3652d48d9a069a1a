// A paced modem acts on a byte only when it would have arrived on a real line, and hands out a
// reply only when it would be through. Driven with a made-up clock: no real waiting.
#include <gtest/gtest.h>

#include "ModemTestBlocks.h"
#include "PacedLine.h"
#include "SimulatedModem.h"

using namespace qrv::modem;
using namespace qrv::modem::testing;
using namespace std::chrono_literals;

namespace {

// Ten bit times per byte at the given baud rate, written out independently of LineTime.
Duration Bytes(std::size_t n, int baud) { return Duration(static_cast<long long>(n) * 10'000'000'000LL / baud); }

class PacedModem : public ::testing::Test {
protected:
  static ModemOptions Options(int baud) {
    ModemOptions o;
    o.baud = baud;
    o.eraseTime = 0s;
    return o;
  }
  PacedModem() : modem(Options(19200)) {}

  // Runs the modem up to t and returns what came out.
  std::string at(TimePoint t) {
    modem.advance(t);
    return modem.takeOutput();
  }
  // Drives the dialogue up to the request for the first block; returns when it arrived.
  TimePoint startUpload() {
    modem.receive("UP MC\r", t0);
    EXPECT_EQ(at(t0 + 1s), "READY\r\n");
    TimePoint go = t0 + 2s;
    modem.receive("GO\r", go);
    TimePoint end = go + 60s;
    EXPECT_EQ(at(end), "ERASING...\r\nERASE COMPLETE\r\nSEND\r\n");
    return end;
  }

  SimulatedModem modem;
  TimePoint t0 = TimePoint{} + 1h;
};

}  // namespace

TEST(LineTime, TenBitTimesPerByte) {
  EXPECT_EQ(LineTime(1031, 19200), Bytes(1031, 19200));
  EXPECT_NEAR(std::chrono::duration<double>(LineTime(1031, 19200)).count(), 0.537, 0.001);
  EXPECT_NEAR(std::chrono::duration<double>(LineTime(1031, 38400)).count(), 0.268, 0.001);
  EXPECT_EQ(LineTime(1031, 0), Duration::zero());
}

TEST_F(PacedModem, ABlockIsJudgedOnlyWhenItsLastByteIsThroughAndTheReplyTakesItsOwnTime) {
  TimePoint t = startUpload();
  modem.receive(Block(1), t);  // all 1031 bytes land in the device buffer at once
  TimePoint blockDone = t + Bytes(kBlockSize, 19200);
  EXPECT_EQ(modem.nextWake(), blockDone) << "one wake-up for the whole block, not one per byte";

  EXPECT_EQ(at(blockDone - 1us), "");
  EXPECT_EQ(modem.loader().flash().bytes()[1024], 0xFF) << "not written before its line time";
  EXPECT_EQ(at(blockDone), "") << "the reply is only now starting on the line";
  EXPECT_EQ(modem.loader().flash().bytes()[1024], static_cast<std::uint8_t>(BlockData(1)[0]));
  EXPECT_EQ(modem.nextWake(), blockDone + Bytes(6, 19200));
  EXPECT_EQ(at(blockDone + Bytes(6, 19200)), "SEND\r\n");
  EXPECT_EQ(modem.nextWake(), std::nullopt) << "nothing to wait for: no idle wake-ups";
}

TEST_F(PacedModem, BytesThatComeSlowerThanTheLineAreTimedFromTheirOwnArrival) {
  TimePoint t = startUpload();
  std::string block = Block(2);
  modem.receive(block.substr(0, 500), t);
  TimePoint late = t + 1s;  // the first part has long been through
  EXPECT_EQ(at(late), "");
  modem.receive(block.substr(500), late);
  TimePoint blockDone = late + Bytes(531, 19200);
  EXPECT_EQ(at(blockDone - 1us), "");
  EXPECT_EQ(at(blockDone + Bytes(6, 19200)), "SEND\r\n");
}

TEST_F(PacedModem, RepliesQueueBehindEachOtherOnTheLine) {
  modem.receive("UP MC\r", t0);
  TimePoint upDone = t0 + Bytes(6, 19200);
  EXPECT_EQ(at(upDone + Bytes(7, 19200) - 1us), "");
  EXPECT_EQ(at(upDone + Bytes(7, 19200)), "READY\r\n");

  TimePoint go = t0 + 1s;
  modem.receive("GO\r", go);
  TimePoint goDone = go + Bytes(3, 19200);
  // With no erase time ERASE COMPLETE and SEND are decided together with ERASING, but each
  // waits for the line.
  TimePoint erasing = goDone + Bytes(12, 19200);
  TimePoint complete = erasing + Bytes(16, 19200);
  TimePoint send = complete + Bytes(6, 19200);
  EXPECT_EQ(at(erasing), "ERASING...\r\n");
  EXPECT_EQ(at(complete - 1us), "");
  EXPECT_EQ(at(complete), "ERASE COMPLETE\r\n");
  EXPECT_EQ(at(send), "SEND\r\n");
}

TEST(UnpacedModem, AnswersAtTheMomentTheBlockArrives) {
  SimulatedModem modem(ModemOptions{});
  TimePoint t = TimePoint{} + 1h;
  modem.receive("UP MC\r", t);
  modem.advance(t);
  EXPECT_EQ(modem.takeOutput(), "READY\r\n");
}
