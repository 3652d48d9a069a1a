/*
 * Reads the formats from the C library's current locale, so they follow the last setlocale() call;
 * POSIX already keeps them in strftime notation.
 */
#include "LocaleFormats.h"

#include <langinfo.h>

namespace qrv {

namespace {
std::string Info(nl_item item) {
  const char* text = ::nl_langinfo(item);
  return text ? text : "";
}
}  // namespace

LocaleTimeFormats LocaleTimeFormat() { return {Info(T_FMT), Info(T_FMT_AMPM), Info(AM_STR), Info(PM_STR)}; }

std::string LocaleDecimalSeparator() {
  const std::string radix = Info(RADIXCHAR);
  return radix.empty() ? "." : radix;
}

}  // namespace qrv
