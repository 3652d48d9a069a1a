// Every program's usage as a user meets it in an 80-column terminal (and in the manual pages
// made from it), and the windows' refusals before any window opens: no display, a mistyped
// option.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/TestSupport.h"

namespace qrv::testsupport {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

struct Run {
  int status;
  std::string out;
  std::string err;
};

// The program from the build's bin directory; nothing when that build has no such program (the
// windows need Qt).
std::optional<Run> RunProgram(const TempDir& dir, const std::string& program, const std::vector<std::string>& args) {
  if (!fs::exists(BinPath(program))) return std::nullopt;
  ChildProcess child(BinPath(program), args, dir / "stderr.txt");
  Run run;
  run.out = child.readAll(60s);
  run.status = child.waitExit(60s);
  run.err = ReadFile(dir / "stderr.txt");
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct UsageCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int status;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class ProgramUsage : public ::testing::TestWithParam<UsageCase> {};

// Every line of the usage, asked for or given after a mistake, fits 79 columns; the
// descriptions under every fwbtool command start in one column.
TEST_P(ProgramUsage, FitsSeventyNineColumns) {
  const UsageCase& c = GetParam();
  const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  TempDir dir;
  const auto run = RunProgram(dir, c.program, c.args);
  if (!run) GTEST_SKIP() << c.program << " is not built here";
  EXPECT_EQ(run->status, c.status) << run->err;
  const std::string usage = run->out + run->err;
  EXPECT_THAT(usage, ContainsRegex("(^|\n)[Uu]sage: ")) << "no usage text";
  for (const std::string& line : Lines(usage)) {
    EXPECT_LE(line.size(), 79u) << line;
    if (std::string_view(c.program) != "fwbtool") continue;
    // Deeper than a wrapped synopsis (9): a description, which starts in column 20.
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent != std::string::npos && indent > 9) {
      EXPECT_EQ(indent, 20u) << line;
    }
  }
}

const UsageCase kUsageCases[] = {
    {"fwbtool_help", "fwbtool", {"--help"}, 0},
    {"fwbtool_unknown_command", "fwbtool", {"frobnicate"}, 2},
    {"fwbtool_convert", "fwbtool", {"convert"}, 2},
    {"fwbtool_convert_help", "fwbtool", {"convert", "--help"}, 0},
    {"fwbtool_upload_help", "fwbtool", {"upload", "--help"}, 0},
    {"fwbtool_info", "fwbtool", {"info"}, 2},
    {"fwbtool_upload", "fwbtool", {"upload"}, 2},
    {"fwbtool_ledger", "fwbtool", {"ledger"}, 2},
    {"modem_help", "qrv750-modem", {"--help"}, 0},
    {"modem_unknown_option", "qrv750-modem", {"--frobnicate"}, 2},
    {"upload_window_help", "qrv750-upload", {"--help"}, 0},
    {"upload_window_unknown_option", "qrv750-upload", {"--frobnicate"}, 2},
    {"line_window_help", "qrv750-line", {"--help"}, 0},
    {"line_window_unknown_option", "qrv750-line", {"--dosdevices", ".", "--frobnicate"}, 2},
};

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramUsage, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowStart : public ::testing::TestWithParam<const char*> {};

// An option the window does not take is named, with the usage after it, before any window
// opens; Qt's own options still pass.
TEST_P(WindowStart, RefusesAnUnknownOptionWithTheUsage) {
  const std::string program = GetParam();
  const ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate"}, {"-style", "Fusion", "-frobnicate"}, {"firmware.hex"}}) {
    TempDir dir;
    const auto run = RunProgram(dir, program, args);
    if (!run) GTEST_SKIP() << program << " is not built here";
    const std::string& wrong = args.back();
    SCOPED_TRACE(wrong);
    EXPECT_EQ(run->status, 2);
    EXPECT_EQ(run->out, "");
    const std::string named = wrong.starts_with('-') ? "unknown option '" + wrong + "'" : "unexpected argument '" + wrong + "'";
    // Qt may say something of its own first (XDG_RUNTIME_DIR not set, ...).
    EXPECT_THAT(run->err, HasSubstr(program + ": " + named + "\nusage: " + program + " ")) << run->err;
  }
}

// Without a display the window says what is missing and what to do, in one line, instead of
// Qt's abort; offscreen, as the tests run it, needs no display.
TEST_P(WindowStart, WithoutADisplaySaysWhatIsMissing) {
  const std::string program = GetParam();
  struct Case {
    std::optional<std::string> platform, display, wayland;
    std::string says;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "no display: DISPLAY and WAYLAND_DISPLAY are not set; "},
      {std::nullopt, "", "", "no display: DISPLAY and WAYLAND_DISPLAY are not set; "},
      {"xcb", std::nullopt, std::nullopt, "no display: DISPLAY is not set; "},
      // A display number no X server serves.
      {std::nullopt, ":65000", std::nullopt, "no display: cannot reach the X server of DISPLAY :65000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    const ScopedEnv display("DISPLAY", c.display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    TempDir dir;
    const auto run = RunProgram(dir, program, {});
    if (!run) GTEST_SKIP() << program << " is not built here";
    EXPECT_EQ(run->status, 2);
    EXPECT_THAT(run->err, StartsWith(program + ": " + c.says));
    EXPECT_THAT(run->err, HasSubstr("xvfb-run"));
    EXPECT_EQ(Lines(run->err).size(), 1u) << run->err;
  }
}

INSTANTIATE_TEST_SUITE_P(BothWindows, WindowStart, ::testing::Values("qrv750-upload", "qrv750-line"),
                         [](const auto& info) { return std::string(info.param).substr(7); });

}  // namespace
}  // namespace qrv::testsupport
