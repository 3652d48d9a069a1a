// The units of a run and its ledger lines, as fwbtool upload and the line window use them: what
// refuses a plan's units, the units that had this firmware already, and each port's line added
// once whichever thread comes first.
#include <gmock/gmock.h>

#include <filesystem>
#include <set>
#include <thread>

#include "line/Units.h"
#include "support/TestSupport.h"

using namespace qrv;
using namespace qrv::testsupport;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

RunPlan PlanOf(std::vector<int> ports, std::map<int, std::string> units) {
  RunPlan plan;
  plan.program = "qrv750-line";
  plan.ports = std::move(ports);
  plan.units = std::move(units);
  return plan;
}

RunFacts Facts() {
  RunFacts facts;
  facts.program = "qrv750-line";
  facts.station = "Bench 3";
  facts.fileSha256 = std::string(64, 'b');
  return facts;
}

PortResult Ended(int port, Outcome outcome, const std::string& unit = {}) {
  PortResult result;
  result.port = port;
  result.unit = unit;
  result.outcome = outcome;
  result.ended = std::chrono::system_clock::now();
  return result;
}

std::vector<LedgerLine> Lines(const std::string& path) {
  std::vector<LedgerLine> lines;
  LedgerReader reader(path);
  LedgerLine line;
  std::string fault;
  for (LedgerReader::Read read; (read = reader.next(line, fault)) != LedgerReader::Read::End;) {
    EXPECT_EQ(read, LedgerReader::Read::Line) << fault;
    lines.push_back(line);
  }
  return lines;
}

TEST(UnitsOfARun, APlanIsRefusedForEachFaultOfItsUnits) {
  struct Case {
    RunPlan plan;
    std::vector<std::string> refusals;
  };
  RunPlan required = PlanOf({1, 2, 3}, {{2, "U-2"}});
  required.unitRequired = true;
  const Case cases[] = {
      {PlanOf({1, 2}, {{1, "U-1"}, {2, "U-2"}}), {}},
      {PlanOf({1, 2}, {}), {}},
      {required, {"a unit is required, and none is given to com1, com3"}},
      {PlanOf({1, 2, 3}, {{1, "U-1"}, {2, "U-2"}, {3, "U-1"}}), {"unit U-1 is given to com1 and to com3: one unit is on one port"}},
      {PlanOf({1}, {{1, "U-1"}, {5, "U-5"}}), {"unit U-5 is given to com5, which is not a port of this run"}},
      {PlanOf({2, 1}, {{1, ""}, {2, std::string(65, 'x')}}),
       {"com2: a unit number has at most 64 bytes; this one has 65", "com1: a unit number cannot be empty"}},
      {PlanOf({1}, {{1, "U-1\n"}}), {"com1: a unit number is printable text"}},
      {PlanOf({1}, {{1, "U-1 "}}), {"com1: a unit number has no spaces at its ends"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals.empty() ? "none" : c.refusals.front());
    std::vector<std::string> texts;
    for (const UnitsRefusal& r : UnitsRefusals(c.plan)) texts.push_back(r.text);
    EXPECT_EQ(texts, c.refusals);
  }
  // What each is, for the front end's remedy.
  EXPECT_EQ(UnitsRefusals(required).at(0).why, UnitsRefusal::Why::Missing);
  EXPECT_EQ(UnitsRefusals(PlanOf({1}, {{5, "U-5"}})).at(0).why, UnitsRefusal::Why::NotAPort);
  EXPECT_FALSE(UnitRefusal(std::string(64, 'x')));
  EXPECT_FALSE(UnitRefusal("Gerät 7, \"a\""));
}

// The units that had this firmware are found in every ledger given, read once each, in the
// order of the plan's ports; a port without a unit has none.
TEST(UnitsOfARun, TheUnitsFlashedAlreadyComeInTheOrderOfThePorts) {
  TempDir dir;
  auto line = [](const std::string& unit, const std::string& ended, const std::string& outcome, char sha) {
    LedgerLine l;
    l[LedgerColumn::Ended] = ended;
    l[LedgerColumn::Station] = "Bench 1";
    l[LedgerColumn::Port] = "2";
    l[LedgerColumn::Unit] = unit;
    l[LedgerColumn::Outcome] = outcome;
    l[LedgerColumn::FileSha256] = std::string(64, sha);
    return l;
  };
  AppendToLedger(dir / "a.csv", line("U-1", "2027-01-03T09:00:00Z", "complete", 'b'));
  AppendToLedger(dir / "a.csv", line("U-2", "2027-01-03T09:00:00Z", "complete", 'c'));
  AppendToLedger(dir / "b.csv", line("U-3", "2027-01-04T11:00:00Z", "complete", 'b'));
  AppendToLedger(dir / "b.csv", line("U-1", "2027-01-04T10:02:00Z", "complete", 'b'));
  AppendToLedger(dir / "b.csv", line("U-4", "2027-01-04T10:02:00Z", "failed", 'b'));
  const RunPlan plan = PlanOf({4, 3, 2, 1, 5}, {{1, "U-1"}, {2, "U-2"}, {3, "U-3"}, {4, "U-4"}});
  std::vector<std::string> texts;
  for (const LedgerLine& l : FlashedAlready(plan, std::string(64, 'b'), {dir / "a.csv", dir / "missing.csv", dir / "b.csv"})) {
    texts.push_back(FlashedAlreadyText(l));
  }
  EXPECT_THAT(texts, ElementsAre("U-3 was flashed with this firmware at 2027-01-04 11:00 UTC on Bench 1",
                                 "U-1 was flashed with this firmware at 2027-01-04 10:02 UTC on Bench 1"));
  EXPECT_THAT(UnitsOf(plan), ElementsAre("U-4", "U-3", "U-2", "U-1", ""));
}

// The ports' threads and the thread that says the end of a run stopped twice, all at once: each
// port's line goes in once, the ones that ended first as they ended, and nothing after the end.
TEST(UnitsOfARun, EachPortsLineGoesInOnceWhicheverThreadComesFirst) {
  TempDir dir;
  constexpr int kPorts = 16;
  PrepareLedger(dir / "ledger.csv");
  LedgerOfRun ledger(dir / "ledger.csv", Facts(), dir / "reports/line-bench3.json", kPorts);
  std::vector<PortResult> known;
  for (int i = 0; i < kPorts; ++i) known.push_back(Ended(i + 1, Outcome::Interrupted, "U-" + std::to_string(i + 1)));
  std::vector<std::thread> ports;
  for (int i = 0; i < kPorts; i += 2) {
    ports.emplace_back([&ledger, i] {
      EXPECT_FALSE(ledger.portEnded(static_cast<std::size_t>(i), Ended(i + 1, Outcome::Complete, "U-" + std::to_string(i + 1))));
    });
  }
  std::thread end([&] { EXPECT_FALSE(ledger.rest(known)); });
  for (auto& t : ports) t.join();
  end.join();
  EXPECT_FALSE(ledger.portEnded(1, Ended(2, Outcome::Complete))) << "after the end nothing goes in";
  EXPECT_FALSE(ledger.failed());
  const std::vector<LedgerLine> lines = Lines(dir / "ledger.csv");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kPorts));
  std::set<std::string> ports_seen;
  for (const LedgerLine& l : lines) {
    EXPECT_TRUE(ports_seen.insert(l[LedgerColumn::Port]).second) << "port " << l[LedgerColumn::Port] << " twice";
    EXPECT_EQ(l[LedgerColumn::Unit], "U-" + l[LedgerColumn::Port]);
    EXPECT_EQ(l[LedgerColumn::Report], "line-bench3.json") << "the report's name, without its folder";
    // The ports whose own end never came have the end that was said.
    if (std::stoi(l[LedgerColumn::Port]) % 2 == 0) {
      EXPECT_EQ(l[LedgerColumn::Outcome], "interrupted");
    }
  }
}

// A ledger that fails: each port's end says so for itself; the end of a run stopped twice tries
// one line, not one lock's wait per port, and names the lines left out.
TEST(UnitsOfARun, ALedgerThatFailsIsSaidPortByPort) {
  TempDir dir;
  WriteFile(dir / "ledger.csv", "not,a,ledger\n");
  LedgerOfRun ledger(dir / "ledger.csv", Facts(), "", 3);
  const std::optional<std::string> first = ledger.portEnded(0, Ended(1, Outcome::Complete));
  ASSERT_TRUE(first);
  EXPECT_THAT(*first, HasSubstr("the ledger line of com1 could not be written: Not a ledger: " + dir / "ledger.csv"));
  EXPECT_TRUE(ledger.failed());
  const std::optional<std::string> rest =
      ledger.rest({Ended(1, Outcome::Complete), Ended(2, Outcome::Interrupted), Ended(3, Outcome::Interrupted)});
  ASSERT_TRUE(rest);
  EXPECT_THAT(*rest, HasSubstr("the ledger line of com2 could not be written: Not a ledger"));
  EXPECT_THAT(*rest, ::testing::EndsWith("; not written either: com3"));
  EXPECT_EQ(ReadFile(dir / "ledger.csv"), "not,a,ledger\n");
}

}  // namespace
