// The texts of a capture line: escaping, milliseconds and the regional long time.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <ostream>
#include <string>

#include "capture/CaptureText.h"
#include "support/TestSupport.h"

namespace qrv {
namespace {

// Checks how the text and the time stamp of a capture line are formed. The escaping cases pass a
// tagged line to EscapeCaptureText and compare the whole result. The time is tested in stages: the
// milliseconds alone, then a long time whose format is parsed from strings in the case, and last a
// format read from a real locale and joined with the milliseconds into a full stamp.
struct EscapeCase {
  // Becomes the suffix of the test's name, so it has to be unique in its table and made of
  // letters, digits or underscores.
  const char* name;
  std::string text;
  std::string escaped;
  // GoogleTest finds this through the argument's type and prints the name in place of the struct's
  // raw bytes.
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, Escapes) { EXPECT_EQ(EscapeCaptureText(GetParam().text), GetParam().escaped); }

// At most four line feeds and six returns are replaced, counted separately: five CR LF pairs give
// five [cr] but four [lf], and the last feed stays raw. A text containing FAC= is replaced whole,
// tag included. "FAC=E " with its blank is looked for first, so it wins even after an earlier
// "FAC=D ". The byte case passes its length, 7, because the embedded zero would otherwise end the
// string.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTest,
    ::testing::Values(
        EscapeCase{"CommandLine", "[out]GO\r", "[out]GO[cr]"},
        EscapeCase{"FifthLineFeedStays", "[in]a\nb\nc\nd\ne\nf", "[in]a[lf]b[lf]c[lf]d[lf]e\nf"},
        EscapeCase{"SeventhReturnStays", "[in]\r1\r2\r3\r4\r5\r6\r7", "[in][cr]1[cr]2[cr]3[cr]4[cr]5[cr]6\r7"},
        EscapeCase{"FeedsBeforeReturns", "\r\n\r\n\r\n\r\n\r\n",
                   "[cr][lf][cr][lf][cr][lf][cr][lf][cr]\n"},
        EscapeCase{"EnabledWithBlank", "[in]FAC=E 1\r", " Factory mode enabled"},
        EscapeCase{"EnabledNeedsTheBlank", "[in]FAC=E\r", " Factory mode message accepted"},
        EscapeCase{"Disabled", "[in]xx FAC=D 7\r\n", " Factory mode disabled"},
        EscapeCase{"EnabledBeforeDisabled", "[in]FAC=D FAC=E ", " Factory mode enabled"},
        EscapeCase{"AnyOther", "[in]FAC=", " Factory mode message accepted"},
        EscapeCase{"CaseMatters", "[in]fac=E 1\r", "[in]fac=E 1[cr]"},
        EscapeCase{"EightBitBytesKept", std::string("[in]\0\x7F\xFF", 7), std::string("[in]\0\x7F\xFF", 7)},
        EscapeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// 14:03:27 in milliseconds since midnight.
constexpr std::int64_t k140327 = ((14 * 60 + 3) * 60 + 27) * 1000LL;

// The milliseconds are a plain number, not a decimal fraction: 5 ms past 14:03:27 gives
// "14:03:27:5", and 500 ms would end in ":500".
TEST(CaptureMilliseconds, NoLeadingZerosAndTheFractionOfADay) {
  struct {
    std::int64_t msOfDay;
    int ms;
  } cases[] = {
      {k140327 + 5, 5},     {k140327 + 81, 81},   {k140327 + 999, 999}, {k140327 + 500, 500},
      {0, 0},               {86399999, 999},
      // Whole seconds whose fraction of a day comes back a hair short: 10.99999... s must not
      // round up to 1000.
      {11000, 0},           {22000, 0},           {58000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptureMilliseconds(c.msOfDay), c.ms) << c.msOfDay;
  EXPECT_EQ(CaptureTimestamp(k140327 + 5, LongTimeFormat{}), "14:03:27:5");
  EXPECT_EQ(CaptureTimestamp(k140327 + 81, LongTimeFormat{}), "14:03:27:81");
  EXPECT_EQ(CaptureTimestamp(11000, LongTimeFormat{}), "00:00:11:0");
}

// Rounding errors differ from second to second, so the whole day is walked, with values next to 0,
// 500 and 999 where a wrong rounding would show.
TEST(CaptureMilliseconds, EverySecondOfTheDayAtItsEdges) {
  for (std::int64_t second = 0; second < 86400; ++second) {
    for (int ms : {0, 1, 5, 499, 500, 501, 998, 999}) {
      const std::int64_t t = second * 1000 + ms;
      // An assertion that stops at the first mismatch, since a systematic error could otherwise
      // report hundreds of thousands of failures.
      ASSERT_EQ(CaptureMilliseconds(t), ms) << t;
    }
  }
}

struct TimeFormatCase {
  const char* name;
  const char* format;
  // What %r in format stands for; the cases without %r leave it empty.
  const char* ampmFormat;
  const char* am;
  const char* pm;
  int hour, minute, second;
  const char* text;
  friend void PrintTo(const TimeFormatCase& c, std::ostream* os) { *os << c.format; }
};

class LongTimeTest : public ::testing::TestWithParam<TimeFormatCase> {};

// Only hour, minute, second and designator survive parsing: "kl. %H.%M %z" loses its leading text
// and zone, yet gains seconds behind the same dot, giving "14.03.27". An empty format falls back
// to 24 hours with colons, and an empty designator leaves no trailing blank.
TEST_P(LongTimeTest, Formats) {
  const auto& c = GetParam();
  const LongTimeFormat format = ParseLongTimeFormat(c.format, c.ampmFormat, c.am, c.pm);
  EXPECT_EQ(LongTimeText(format, c.hour, c.minute, c.second), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LongTimeTest,
    ::testing::Values(
        TimeFormatCase{"Posix", "%H:%M:%S", "", "", "", 9, 5, 7, "09:05:07"},
        TimeFormatCase{"IsoT", "%T", "", "", "", 14, 3, 27, "14:03:27"},
        TimeFormatCase{"AmPmAfter", "%r", "%I:%M:%S %p", "AM", "PM", 14, 3, 27, "02:03:27 PM"},
        TimeFormatCase{"MidnightIsTwelveAm", "%r", "%I:%M:%S %p", "AM", "PM", 0, 5, 7, "12:05:07 AM"},
        TimeFormatCase{"NoonIsTwelvePm", "%I:%M:%S %p", "", "AM", "PM", 12, 0, 0, "12:00:00 PM"},
        TimeFormatCase{"HourWithoutZero", "%l:%M:%S %p", "", "AM", "PM", 9, 5, 7, "9:05:07 AM"},
        TimeFormatCase{"DashFlag", "%-I:%M:%S %p", "", "AM", "PM", 21, 5, 7, "9:05:07 PM"},
        TimeFormatCase{"ZoneLeftOut", "%I:%M:%S %p %Z", "", "AM", "PM", 14, 3, 27, "02:03:27 PM"},
        TimeFormatCase{"AmPmBefore", "%Z %p %I:%M:%S", "", "AM", "PM", 14, 3, 27, "PM 02:03:27"},
        TimeFormatCase{"LowerCaseDesignator", "%P %I:%M:%S", "", "AM", "PM", 1, 2, 3, "am 01:02:03"},
        TimeFormatCase{"DotSeparator", "%H.%M.%S", "", "", "", 14, 3, 27, "14.03.27"},
        TimeFormatCase{"NoSecondsInFormat", "kl. %H.%M %z", "", "", "", 14, 3, 27, "14.03.27"},
        TimeFormatCase{"SpacePaddedHour", "%k:%M:%S", "", "", "", 9, 5, 7, "9:05:07"},
        TimeFormatCase{"AlternativeDigits", "%OH:%OM:%OS", "", "", "", 9, 5, 7, "09:05:07"},
        TimeFormatCase{"DesignatorWithoutText", "%H:%M:%S %p", "", "", "", 14, 3, 27, "14:03:27"},
        TimeFormatCase{"NoRegionalFormat", "", "", "", "", 14, 3, 27, "14:03:27"}),
    [](const auto& info) { return std::string(info.param.name); });

// The format actually read from a locale; one the machine has not compiled is compiled from
// its sources (package locales, which the set-up installs).
struct LocaleCase {
  const char* name;
  const char* locale;
  const char* timestamp;
  friend void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }
};

class LocaleTime : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTime, TimestampFollowsTheLocaleLongTime) {
  // LocaleLongTimeFormat takes no argument and depends on the locale in force, so this object must
  // outlive the call below.
  const testsupport::ThreadLocale locale(GetParam().locale);
  ASSERT_TRUE(locale.active()) << "locale " << GetParam().locale << " is neither installed nor compilable";
  EXPECT_EQ(CaptureTimestamp(k140327 + 81, LocaleLongTimeFormat()), GetParam().timestamp);
}

// The milliseconds follow the complete long time, designator included, hence "02:03:27 PM:81".
INSTANTIATE_TEST_SUITE_P(Locales, LocaleTime,
                         ::testing::Values(LocaleCase{"C", "C", "14:03:27:81"},
                                           LocaleCase{"UnitedStatesTwelveHours", "en_US.UTF-8", "02:03:27 PM:81"},
                                           LocaleCase{"GermanyTwentyFourHours", "de_DE.UTF-8", "14:03:27:81"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qrv
