// The files around a line's run: the firmware converted once for every port, and the report put
// in place whole, only when the run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "line/RunFiles.h"
#include "platform/FileError.h"
#include "support/TempFiles.h"
#include "support/UploadFiles.h"

namespace qrv::testsupport {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// One byte at 0x1234, and the end.
const std::string kHex = ":0112340000B9\r\n:00000001FF\r\n";

// A file is converted as the window converts it when chosen: a HEX file gives its block upload
// file beside it, a block upload file is taken as it is, and a file that does not convert gives
// nothing, with the reason as the window would show it (an error box's text, or the label that
// refuses the file).
TEST(ConvertOnce, GivesTheBlockUploadFileOrNothingWithTheReason) {
  struct Case {
    std::string file;
    std::string content;
    std::optional<std::string> gives;  // none: nothing
    std::string says;                  // for nothing: a part of what was shown last or of the error
  };
  const Case cases[] = {
      {"fw.hex", kHex, "fw.FWB", ""},
      {"ready.fwb", SoundUploadFile(2), "ready.fwb", ""},
      {"bad.hex", ":0100000055AA\r\n:ZZ00100001\r\n", std::nullopt, "'ZZ' is not a valid hexadecimal number (line 2)"},
      {"fw.txt", "not firmware", std::nullopt, "Unexpected file extension (TXT), choose another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    WriteFile(dir / c.file, c.content);
    std::vector<std::string> shown;
    std::vector<std::string> errors;
    const std::optional<std::string> made = ConvertOnce(
        dir / c.file, 38400, [&](const std::string& line) { shown.push_back(line); },
        [&](const std::string& text) { errors.push_back(text); });
    for (const std::string& e : errors) EXPECT_EQ(e.find('\n'), std::string::npos) << "an error is one line: " << e;
    if (c.gives) {
      ASSERT_EQ(made, dir / *c.gives);
      EXPECT_THAT(errors, ElementsAre());
      EXPECT_NE(ImageSumOf(*made), "") << "the block upload file does not check";
    } else {
      EXPECT_EQ(made, std::nullopt);
      const std::string last = errors.empty() ? (shown.empty() ? "" : shown.back()) : errors.back();
      EXPECT_THAT(last, HasSubstr(c.says)) << ::testing::PrintToString(shown);
      EXPECT_FALSE(fs::exists(dir.path / (fs::path(c.file).stem().string() + ".FWB")));
    }
  }
}

// A HEX file's conversion shows what the window shows meanwhile, ending as it does.
TEST(ConvertOnce, ShowsTheConversionAsTheWindowDoes) {
  TempDir dir;
  WriteFile(dir / "fw.hex", kHex);
  std::vector<std::string> shown;
  ASSERT_TRUE(ConvertOnce(dir / "fw.hex", 38400, [&](const std::string& line) { shown.push_back(line); },
                          [](const std::string& text) { ADD_FAILURE() << text; }));
  ASSERT_FALSE(shown.empty());
  EXPECT_THAT(shown, ::testing::Contains(HasSubstr("Data file conversion complete")));
}

PortResult EndedPort(int port, Outcome outcome) {
  PortResult r;
  r.port = port;
  r.outcome = outcome;
  r.device = "/dev/pts/" + std::to_string(port);
  r.texts = {OutcomeText(outcome)};
  return r;
}

RunFacts Facts(const std::string& file) {
  RunFacts facts;
  facts.file = file;
  facts.baud = 38400;
  facts.started = std::chrono::system_clock::now();
  return facts;
}

// The ports' outcomes as the report at `path` gives them.
std::vector<std::string> Outcomes(const std::string& path) {
  const Json report = Json::parse(ReadFile(path));
  std::vector<std::string> outcomes;
  for (const Json& port : report.at("ports")) outcomes.push_back(port.at("outcome"));
  return outcomes;
}

// The report of the last run stays as it was until write(); then the whole new one is in its
// place, once: a later write (a second stop request after the run's end) changes nothing.
TEST(ReportFile, PutsTheWholeReportInPlaceOnlyAtWrite) {
  TempDir dir;
  const std::string path = dir / "report.json";
  WriteFile(path, "the last run's report\n");
  {
    ReportFile report(path, Facts(dir / "fw.FWB"));
    EXPECT_TRUE(fs::exists(path + ".tmp")) << "the file beside it is opened at once";
    report.setImageSum("A1B2");
    EXPECT_EQ(ReadFile(path), "the last run's report\n");
    report.write({EndedPort(1, Outcome::Complete), EndedPort(2, Outcome::Failed)});
    report.write({EndedPort(1, Outcome::Interrupted)});
  }
  const Json written = Json::parse(ReadFile(path));
  EXPECT_EQ(written.at("image_sum"), "A1B2");
  EXPECT_EQ(written.at("file"), dir / "fw.FWB");
  EXPECT_THAT(Outcomes(path), ElementsAre("complete", "failed"));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// A report never written (a run that never ended: killed, or refused before it began) leaves
// the last run's report, and no file beside it.
TEST(ReportFile, NeverWrittenLeavesTheLastReportAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "report.json";
  WriteFile(path, "the last run's report\n");
  { ReportFile report(path, Facts(dir / "fw.FWB")); }
  EXPECT_EQ(ReadFile(path), "the last run's report\n");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// No path, no report: nothing is made, and write() is no error.
TEST(ReportFile, AnEmptyPathWritesNothing) {
  TempDir dir;
  ReportFile report("", Facts(dir / "fw.FWB"));
  report.write({EndedPort(1, Outcome::Complete)});
  EXPECT_TRUE(fs::is_empty(dir.path));
}

// A place the report cannot go is known at once, before any port opens.
TEST(ReportFile, APlaceItCannotGoIsRefusedAtOnce) {
  TempDir dir;
  EXPECT_THROW(ReportFile(dir / "no-such-dir/report.json", Facts(dir / "fw.FWB")), FileError);
}

// The run's end and a second stop request may write at the same moment, from two threads: the
// report is one of them, whole, and is written once.
TEST(ReportFile, TwoWritersAtOnceLeaveOneWholeReport) {
  TempDir dir;
  const std::string path = dir / "report.json";
  ReportFile report(path, Facts(dir / "fw.FWB"));
  std::thread end([&] { report.write({EndedPort(1, Outcome::Complete), EndedPort(2, Outcome::Complete)}); });
  std::thread stop([&] { report.write({EndedPort(1, Outcome::Interrupted), EndedPort(2, Outcome::Interrupted)}); });
  end.join();
  stop.join();
  const std::vector<std::string> outcomes = Outcomes(path);
  EXPECT_THAT(outcomes, ::testing::AnyOf(ElementsAre("complete", "complete"), ElementsAre("interrupted", "interrupted")));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

}  // namespace
}  // namespace qrv::testsupport
