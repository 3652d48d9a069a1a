/*
 * Checks the wording shown for an estimated and an elapsed transfer time. Estimates come from a
 * block count, a baud rate and a decimal separator, elapsed times from two times of day in
 * milliseconds. Tables pair inputs with the exact text, and the separator test alone changes the
 * locale.
 */
#include <gtest/gtest.h>

#include "sequencer/TimeTexts.h"
#include "support/TestSupport.h"

using namespace qrv;

TEST(EstimateText, BlockCountsAndBaudRates) {
  struct Case {
    int blocks;
    int baud;
    const char* text;
  };
  // At 19200 baud, 45/46 and 70/71 straddle a change of wording, so moving either limit by one
  // block fails here.
  const Case cases[] = {
      {0, 19200, " less than 1 minute"},     {45, 19200, " less than 1 minute"},
      {46, 19200, " about 1 minute"},        {70, 19200, " about 1 minute"},
      {71, 19200, " about 1.5 minutes"},     {300, 19200, " about 5.8 minutes"},
      {4096, 19200, " about 80 minutes"},    {4096, 38400, " about 61 minutes"},
      // 1.75 minutes: two significant digits, the half away from zero.
      {90, 19200, " about 1.8 minutes"},
      // 2 minutes exactly: no trailing zero.
      {103, 19200, " about 2 minutes"},
      // A baud rate without its own factor takes 3.
      {1000, 115200, " about 25 minutes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EstimateText(c.blocks, c.baud, "."), c.text) << c.blocks << " blocks at " << c.baud;
  }
}

TEST(EstimateText, UsesTheLocaleDecimalSeparatorOnlyWhereNeeded) {
  EXPECT_EQ(EstimateText(300, 19200, ","), " about 5,8 minutes");
  // 80 has no fraction, so no comma may appear.
  EXPECT_EQ(EstimateText(4096, 19200, ","), " about 80 minutes");
}

TEST(DecimalSeparator, IsTheLocales) {
  const struct {
    const char* locale;
    const char* separator;
  } cases[] = {{"C", "."}, {"en_US.UTF-8", "."}, {"de_DE.UTF-8", ","}};
  for (const auto& c : cases) {
    const testsupport::ThreadLocale locale(c.locale);
    if (!locale.active()) {
      // A missing locale fails the test, yet the loop still tries the others.
      ADD_FAILURE() << "locale " << c.locale << " is neither installed nor compilable (package locales)";
      continue;
    }
    EXPECT_EQ(DecimalSeparator(), c.separator) << c.locale;
  }
}

TEST(ElapsedTimeText, MinutesSecondsAndMidnight) {
  struct Case {
    TimeOfDay start, end;
    const char* text;
  };
  const TimeOfDay h = 3600 * 1000, m = 60 * 1000, s = 1000;
  // Milliseconds are cut off, not rounded: 3 min 27.999 s gives 03:27. An end 999 ms after the
  // start gives 0 seconds, but an equal one gives unavailable.
  const Case cases[] = {
      {10 * h, 10 * h + 3 * m + 27 * s + 999, "03:27 minutes"},
      {10 * h, 11 * h + 5 * m + 3 * s, "05:03 minutes"},  // the hours are not shown
      {10 * h, 10 * h + 7 * s + 500, "7 seconds"},
      {10 * h, 10 * h + 42 * s, "42 seconds"},
      {10 * h, 10 * h + 999, "0 seconds"},
      {23 * h + 59 * m, 0 * h + 2 * m, "unavailable"},  // crossed midnight
      {10 * h, 10 * h, "unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(ElapsedTimeText(c.start, c.end), c.text);
}
