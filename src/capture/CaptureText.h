#pragma once
// The texts of the capture file: the escaping of a tagged line and the time stamp in front of
// it. Free functions, so that they can be checked without a file.
// Nothing here fails.
#include <cstdint>
#include <string>
#include <string_view>

namespace qrv {

// Replaces the first four line feeds by "[lf]" and then the first six carriage returns by
// "[cr]"; a text holding "FAC=E ", "FAC=D " or "FAC=" (looked for in that order, case
// matters) becomes the whole of the matching factory-mode text, tag included.
std::string EscapeCaptureText(std::string text);

// The regional long time format, reduced to what the time stamp shows: hours, separator,
// minutes, separator, seconds, and for a 12-hour clock the AM/PM designator.
struct LongTimeFormat {
  enum class Designator { None, Before, After };

  bool twelveHour = false;
  bool hourLeadingZero = true;
  std::string hourMinuteSeparator = ":";
  std::string minuteSecondSeparator = ":";
  Designator designator = Designator::None;
  std::string designatorJoin;  // what stands between the designator and the time
  std::string am;
  std::string pm;

  bool operator==(const LongTimeFormat&) const = default;
};

// Reads a strftime-style time format (%T, %r and %R expanded, %r through ampmFormat). Other
// conversions (a time zone, say) and text outside the time are left out. A format without
// an hour gives the 24-hour form with ":".
LongTimeFormat ParseLongTimeFormat(std::string_view format, std::string_view ampmFormat, std::string am,
                                   std::string pm);
// The format of the current locale (nl_langinfo(T_FMT)); "C" gives 24-hour with ":".
LongTimeFormat LocaleLongTimeFormat();

// Hours, minutes and seconds in the given format, e.g. "14:03:27" or "02:03:27 PM".
std::string LongTimeText(const LongTimeFormat& format, int hour, int minute, int second);

// Milliseconds 0 to 999 of a local time of day given in milliseconds since midnight, taken
// from the time as a fraction of a day.
int CaptureMilliseconds(std::int64_t msOfDay);

// The long time, ":" and the milliseconds without leading zeros: "14:03:27:5".
std::string CaptureTimestamp(std::int64_t msOfDay, const LongTimeFormat& format);

}  // namespace qrv
