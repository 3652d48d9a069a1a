/*
 * Turns block counts and clock readings into the sentences shown around an upload. The estimate
 * runs from a per-baud factor to whole quarter minutes and then to one of three phrasings, with
 * the caller supplying the decimal separator. The elapsed text needs two readings of the same
 * local day clock, start first. The only state touched is the floating-point rounding mode, which
 * is put back.
 */
#include "TimeTexts.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/LocaleFormats.h"

namespace qrv {

TimeOfDay LocalTimeOfDay() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An unlisted rate gets 3, so an estimate always comes out.
double RateFactor(int baud) {
  switch (baud) {
    case 1200: return 10;
    case 2400: return 5;
    case 4800: return 3.6;
    case 9600: return 2.8;
    case 19200: return 2.33;
    case 38400: return 1.77;
    case 57600: return 1;
    default: return 3;
  }
}

std::string DecimalSeparator() { return LocaleDecimalSeparator(); }

namespace {
// Two significant digits, halves away from zero, no trailing zeros. minutes is a multiple
// of 0.25, so the scaled values below are exact in binary.
std::string GeneralNumber(double minutes, const std::string& separator) {
  if (minutes < 10) {
    auto tenths = static_cast<long long>(std::floor(minutes * 10 + 0.5));
    if (tenths % 10 == 0) return std::to_string(tenths / 10);
    return std::to_string(tenths / 10) + separator + std::to_string(tenths % 10);
  }
  double scale = 1;
  while (minutes / scale >= 100) scale *= 10;
  // Multiplying by the scale restores the dropped digits as zeros: 125 gives scale 10, 12.5 rounds
  // to 13, and the text is "130".
  auto whole = static_cast<long long>(std::floor(minutes / scale + 0.5) * scale);
  return std::to_string(whole);
}
}  // namespace

std::string UploadWillBeText(int blockCount, int baud, const std::string& decimalSeparator) {
  return "Upload will be " + std::to_string(blockCount) + " blocks," + EstimateText(blockCount, baud, decimalSeparator);
}

std::string EstimateText(int blockCount, int baud, const std::string& decimalSeparator) {
  // Round half to even, whatever rounding mode someone left behind.
  const int oldMode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  // The factor is twice the seconds per block, so dividing by 30 gives quarter minutes: 100 blocks
  // at 38400 make 177 / 30 = 5.9, rounded to 6, or 1.5 minutes.
  const double quarters = std::nearbyint(blockCount * RateFactor(baud) / 30.0);
  std::fesetround(oldMode);
  const double minutes = quarters / 4;
  // In quarter steps, 0.75 still falls here, while 1 and 1.25 become "about 1 minute".
  if (minutes < 0.8) return " less than 1 minute";
  if (minutes >= 1.5) return " about " + GeneralNumber(minutes, decimalSeparator) + " minutes";
  return " about 1 minute";
}

std::string ElapsedTimeText(TimeOfDay runStart, TimeOfDay runEnd) {
  // Equal readings also end here, not only an end that is earlier on the clock.
  if (runEnd <= runStart) return "unavailable";
  // Part seconds are dropped: 207500 ms becomes 207 s, shown as "03:27 minutes".
  const long long seconds = (runEnd - runStart) / 1000;
  const long long minutes = (seconds / 60) % 60;
  const long long secs = seconds % 60;
  char text[32];
  if (minutes != 0) {
    std::snprintf(text, sizeof text, "%02lld:%02lld minutes", minutes, secs);
  } else {
    std::snprintf(text, sizeof text, "%lld seconds", secs);
  }
  return text;
}

}  // namespace qrv
