#pragma once
// The user's regional formats that the program shows: the decimal separator and the long time
// format. Times are given in strftime notation whatever the platform keeps them in.
// Nothing here fails: what the system does not say is the default.
#include <string>

namespace qrv {

struct LocaleTimeFormats {
  std::string time;      // e.g. "%H:%M:%S" or "%I:%M:%S %p"
  std::string timeAmPm;  // the 12-hour form that %r stands for; may be empty
  std::string am;
  std::string pm;
};

LocaleTimeFormats LocaleTimeFormat();
// "." when the locale names none.
std::string LocaleDecimalSeparator();

}  // namespace qrv
