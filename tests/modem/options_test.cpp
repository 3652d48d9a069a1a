/*
 * Checks ParseModemArguments as a pure function from a list of words to an action, an error text
 * and a ModemOptions, without starting a modem. Two tables drive it: rows that must give
 * Action::Run are judged by a predicate on the options, and rows that must give Action::Usage by a
 * piece of the error text. Separate tests cover help and version, and a last one compares the
 * usage text with the parser's own list of names. The tests share no state, so rows can be added
 * or moved freely.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "ModemOptions.h"

using namespace qrv::modem;
using namespace std::chrono_literals;

struct GoodArguments {
  std::vector<std::string> args;
  // Returns one verdict for the whole row, so a failure does not tell which field differed; a
  // short predicate makes that easier to find.
  std::function<bool(const ModemOptions&)> check;
};

class ModemArguments : public ::testing::TestWithParam<GoodArguments> {};

TEST_P(ModemArguments, AreTaken) {
  ParsedArguments parsed = ParseModemArguments(GetParam().args);
  // ASSERT, not EXPECT: after a refused parse the options mean nothing, so the predicate must not
  // run. The parser's error is printed instead.
  ASSERT_EQ(parsed.action, ParsedArguments::Action::Run) << parsed.error;
  EXPECT_TRUE(GetParam().check(parsed.options));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModemArguments,
    ::testing::Values(
        GoodArguments{{}, [](const ModemOptions& o) {
                        // An empty argument list pins the defaults. Changing one of them in
                        // ModemOptions fails here, not in the rows that set options.
                        return o.baud == 0 && o.flashPath == "qrv750-flash.bin" && o.linkPath.empty() && !o.once &&
                               o.readyAfter == 1 && o.failAt == 0 && o.eraseTime == 300ms;
                      }},
        GoodArguments{{"--baud", "19200", "--once", "--link", "dd/com1", "--flash=f.bin"},
                      [](const ModemOptions& o) {
                        // Covers both spellings of a value, the next word (--baud 19200) and the
                        // same word after an equals sign (--flash=f.bin).
                        return o.baud == 19200 && o.once && o.linkPath == "dd/com1" && o.flashPath == "f.bin";
                      }},
        GoodArguments{{}, [](const ModemOptions& o) { return o.count == 0 && o.first == 1; }},
        GoodArguments{{"--count", "32", "--first", "3", "--link", "dd/com"},
                      [](const ModemOptions& o) { return o.count == 32 && o.first == 3 && o.linkPath == "dd/com"; }},
        GoodArguments{{"--count", "255", "--log-gaps", "gaps.txt"},
                      [](const ModemOptions& o) { return o.count == 255 && o.gapLog == "gaps.txt"; }},
        GoodArguments{{}, [](const ModemOptions& o) { return !o.bootAgain; }},
        GoodArguments{{"--boot-again", "0.5"}, [](const ModemOptions& o) { return o.bootAgain == 500ms; }},
        GoodArguments{{"--boot-again=0", "--count", "2"}, [](const ModemOptions& o) { return o.bootAgain == 0ms; }},
        GoodArguments{{"--erase-time", "1.25", "--erase-errors=3"},
                      [](const ModemOptions& o) { return o.eraseTime == 1250ms && o.eraseErrors == 3; }},
        GoodArguments{{"--resend-every", "4", "--garbage-every", "5", "--fail-at", "6", "--silent-after", "7",
                       "--hangup-at", "8", "--ready-after", "2", "--no-ready", "--noise-every", "9"},
                      [](const ModemOptions& o) {
                        // Each number in this row is different, so a value stored in a neighbour's
                        // field is noticed.
                        return o.resendEvery == 4 && o.garbageEvery == 5 && o.failAt == 6 && o.silentAfter == 7 &&
                               o.hangupAt == 8 && o.readyAfter == 2 && o.noReady && o.noiseEvery == 9;
                      }}));

struct BadArguments {
  std::vector<std::string> args;
  // Only a part of the message, so its wording may change as long as it still names the offending
  // option or value.
  const char* mentions;
};

class ModemBadArguments : public ::testing::TestWithParam<BadArguments> {};

TEST_P(ModemBadArguments, AskForUsage) {
  ParsedArguments parsed = ParseModemArguments(GetParam().args);
  EXPECT_EQ(parsed.action, ParsedArguments::Action::Usage);
  EXPECT_NE(parsed.error.find(GetParam().mentions), std::string::npos) << parsed.error;
}

// Several rows sit just past a limit: 255 modems are accepted above and 256 refused here. With
// --count 200 --first 57 each number is fine alone, but the last modem would be 57 + 200 - 1 =
// 256. The --boot-again conflicts are tried with that option first and last, so the check cannot
// depend on the order of the words.
INSTANTIATE_TEST_SUITE_P(Table, ModemBadArguments,
                         ::testing::Values(BadArguments{{"--baud"}, "--baud"},
                                           BadArguments{{"--baud", "0"}, "--baud"},
                                           BadArguments{{"--baud", "19200x"}, "19200x"},
                                           BadArguments{{"--resend-every", "0"}, "--resend-every"},
                                           BadArguments{{"--fail-at", "-1"}, "--fail-at"},
                                           BadArguments{{"--hangup-at", "99999999999"}, "--hangup-at"},
                                           BadArguments{{"--erase-time", "-0.5"}, "--erase-time"},
                                           BadArguments{{"--erase-time", "nan"}, "--erase-time"},
                                           BadArguments{{"--once=yes"}, "--once"},
                                           BadArguments{{"--boot-again", "601"}, "--boot-again"},
                                           BadArguments{{"--boot-again"}, "--boot-again"},
                                           BadArguments{{"--boot-again", "1", "--once"}, "--boot-again"},
                                           BadArguments{{"--reboot", "--boot-again", "1"}, "--boot-again"},
                                           BadArguments{{"--link", ""}, "--link"},
                                           BadArguments{{"--fast"}, "--fast"},
                                           BadArguments{{"--count", "0"}, "--count"},
                                           BadArguments{{"--count", "256"}, "--count"},
                                           BadArguments{{"--count", "200", "--first", "57"}, "beyond modem 255"},
                                           BadArguments{{"--first", "2"}, "--first needs --count"},
                                           BadArguments{{"com1"}, "com1"}));

// A plain TEST may share this suite name because the table's tests are registered under the prefix
// Table/ModemArguments.
TEST(ModemArguments, HelpIsTakenAfterOtherOptions) {
  EXPECT_EQ(ParseModemArguments({"--baud", "19200", "--help"}).action, ParsedArguments::Action::Help);
  EXPECT_EQ(ParseModemArguments({"-h"}).action, ParsedArguments::Action::Help);
}

TEST(ModemArguments, VersionIsTakenAfterOtherOptions) {
  EXPECT_EQ(ParseModemArguments({"--once", "--version"}).action, ParsedArguments::Action::Version);
}

// The usage text (and so --help and the manual page made from it) names exactly the options
// that the parser takes: one added to either alone fails here.
TEST(ModemArguments, UsageNamesEveryOptionAndNoOther) {
  const std::string usage = ModemUsage();
  std::vector<std::string> listed;  // the first word of each line "  --name ..."
  std::istringstream lines(usage);
  // The name runs from column 2 to the next space: in "  --baud N" that space is at 8, so 8 - 2 =
  // 6 characters give "--baud". With no space after the name, substr stops at the end of the line.
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("  --")) listed.push_back(line.substr(2, line.find(' ', 2) - 2));
  std::vector<std::string> taken = ModemOptionNames();
  // Sorting both lists makes their order irrelevant, but duplicates still count: a name listed
  // twice in the usage and taken once fails.
  std::sort(listed.begin(), listed.end());
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(listed, taken);
}
