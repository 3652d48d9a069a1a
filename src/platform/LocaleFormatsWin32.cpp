/*
 * Reads the user's regional settings from Windows and turns the time picture into strftime
 * notation. A setting that cannot be read comes back empty, which for the decimal separator means
 * ".".
 */
#include "LocaleFormats.h"

#include <windows.h>

#include <vector>

namespace qrv {

namespace {
std::string Info(LCTYPE item) {
  // Called without a buffer, this returns the size needed, including the terminating zero.
  const int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, item, nullptr, 0);
  if (n <= 0) return {};
  std::vector<char> text(static_cast<std::size_t>(n));
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, item, text.data(), n) <= 0) return {};
  return text.data();
}

// A Windows time picture ("h:mm:ss tt", "HH:mm:ss", 'quoted' text) in strftime notation.
std::string ToStrftime(const std::string& picture) {
  std::string out;
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    // The length of a run of equal letters picks the form: "h:mm tt" gives "%-I:%M %p", while "hh"
    // gives "%I".
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    switch (c) {
      case 'H': out += run > 1 ? "%H" : "%-H"; break;
      case 'h': out += run > 1 ? "%I" : "%-I"; break;
      case 'm': out += "%M"; break;
      case 's': out += "%S"; break;
      case 't': out += "%p"; break;
      case '\'': {
        const std::size_t close = picture.find('\'', i + 1);
        const std::size_t end = close == std::string::npos ? picture.size() : close;
        // Quoted text is copied without its quotes, so letters in it are not taken as fields; an
        // unclosed quote runs to the end.
        out += picture.substr(i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      case '%': out.append(run, '%').append(run, '%'); break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}
}  // namespace

LocaleTimeFormats LocaleTimeFormat() {
  return {ToStrftime(Info(LOCALE_STIMEFORMAT)), "", Info(LOCALE_S1159), Info(LOCALE_S2359)};
}

std::string LocaleDecimalSeparator() {
  const std::string separator = Info(LOCALE_SDECIMAL);
  return separator.empty() ? "." : separator;
}

}  // namespace qrv
