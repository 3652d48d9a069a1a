/*
 * Turns a captured line and its time of day into the text that goes into the capture. The escaping
 * stands alone. The time stamp runs in two stages: a strftime-style format is split into pieces
 * and reduced to a LongTimeFormat, which is then used to lay out hours, minutes and seconds, with
 * the milliseconds added behind. The functions keep no state between calls, so one parsed format
 * can serve many stamps.
 */
#include "CaptureText.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/LocaleFormats.h"

namespace qrv {

namespace {

// The search resumes behind the inserted text, so a replacement is never scanned again.
// Occurrences beyond the given number stay as they are.
void ReplaceFirst(std::string& text, char ch, std::string_view by, int times) {
  std::size_t from = 0;
  for (int i = 0; i < times; ++i) {
    const std::size_t at = text.find(ch, from);
    if (at == std::string::npos) return;
    text.replace(at, 1, by);
    from = at + by.size();
  }
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

std::string EscapeCaptureText(std::string text) {
  ReplaceFirst(text, '\n', "[lf]", 4);
  ReplaceFirst(text, '\r', "[cr]", 6);
  // The blank after E or D is part of the match: "FAC=E" followed directly by a line end gets the
  // general text below. That general test has to come last because "FAC=" also matches the two
  // special forms.
  if (Contains(text, "FAC=E ")) return " Factory mode enabled";
  if (Contains(text, "FAC=D ")) return " Factory mode disabled";
  if (Contains(text, "FAC=")) return " Factory mode message accepted";
  return text;
}

// ---- Long time format ------------------------------------------------------------------

namespace {

// One piece of a strftime format: a conversion (with its flag) or literal text.
struct Piece {
  char conversion = 0;  // 0 for literal text
  char flag = 0;
  std::string literal;
};

// Appends the pieces of format to out, calling itself for the composite conversions. The depth
// limit ends the recursion when ampmFormat itself contains %r; at depth 2 such a conversion is
// stored like any other.
void Split(std::string_view format, std::string_view ampmFormat, int depth, std::vector<Piece>& out) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      // Neighbouring literal characters share one piece, and a new one starts only after a
      // conversion. A lone % at the very end also lands here as literal text.
      if (out.empty() || out.back().conversion != 0) out.push_back({});
      out.back().literal += format[i];
      continue;
    }
    char flag = 0;
    std::size_t j = i + 1;
    if (j < format.size() && (format[j] == '-' || format[j] == '_' || format[j] == '0' || format[j] == '^' ||
                              format[j] == '#')) {
      flag = format[j++];
    }
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
    if (j < format.size() && (format[j] == 'E' || format[j] == 'O')) ++j;  // alternative digits: ours
    // A format that ends inside a conversion, such as "%-", drops that unfinished part.
    if (j >= format.size()) break;
    const char c = format[j];
    i = j;
    if (depth < 2 && c == 'T') {
      // A flag in front of a composite is not handed down: "%-T" still gives a zero-padded hour.
      Split("%H:%M:%S", ampmFormat, depth + 1, out);
    } else if (depth < 2 && c == 'R') {
      Split("%H:%M", ampmFormat, depth + 1, out);
    } else if (depth < 2 && c == 'r') {
      Split(ampmFormat.empty() ? "%I:%M:%S %p" : ampmFormat, ampmFormat, depth + 1, out);
    } else if (c == '%') {
      if (out.empty() || out.back().conversion != 0) out.push_back({});
      out.back().literal += '%';
    } else {
      out.push_back({c, flag, {}});
    }
  }
}

std::optional<std::size_t> Find(const std::vector<Piece>& pieces, std::size_t from, std::string_view conversions) {
  for (std::size_t i = from; i < pieces.size(); ++i) {
    if (pieces[i].conversion != 0 && conversions.find(pieces[i].conversion) != std::string_view::npos) return i;
  }
  return std::nullopt;
}

// Conversions between the two positions have an empty literal and add nothing, but the text around
// them stays: "%M %Z %p" gives two blanks between minute and designator.
std::string LiteralsBetween(const std::vector<Piece>& pieces, std::size_t first, std::size_t last) {
  std::string text;
  for (std::size_t i = first + 1; i < last; ++i) text += pieces[i].literal;
  return text;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

LongTimeFormat ParseLongTimeFormat(std::string_view format, std::string_view ampmFormat, std::string am,
                                   std::string pm) {
  std::vector<Piece> pieces;
  Split(format, ampmFormat, 0, pieces);
  LongTimeFormat result;
  const auto hour = Find(pieces, 0, "HkIl");
  // The defaults also leave am and pm empty, so no designator is shown.
  if (!hour) return result;
  const Piece& h = pieces[*hour];
  result.twelveHour = h.conversion == 'I' || h.conversion == 'l';
  const bool padded = h.conversion == 'H' || h.conversion == 'I';
  result.hourLeadingZero = padded ? (h.flag != '-' && h.flag != '_') : h.flag == '0';

  // Index of the last time piece found; the designator's place is judged against it.
  std::size_t lastTime = *hour;
  if (const auto minute = Find(pieces, *hour + 1, "M")) {
    result.hourMinuteSeparator = LiteralsBetween(pieces, *hour, *minute);
    lastTime = *minute;
    if (const auto second = Find(pieces, *minute + 1, "S")) {
      result.minuteSecondSeparator = LiteralsBetween(pieces, *minute, *second);
      lastTime = *second;
    } else {
      // LongTimeText writes seconds even when the format has none, so they take the hour's
      // separator: "%H.%M" gives 14.03.27.
      result.minuteSecondSeparator = result.hourMinuteSeparator;
    }
  }

  // Searched from the start because the designator may stand before the hour. One between the hour
  // and the last time piece matches neither branch below and stays None, so it is not shown.
  if (const auto designator = Find(pieces, 0, "pP")) {
    const bool lower = pieces[*designator].conversion == 'P';
    result.am = lower ? Lower(std::move(am)) : std::move(am);
    result.pm = lower ? Lower(std::move(pm)) : std::move(pm);
    if (*designator < *hour) {
      result.designator = LongTimeFormat::Designator::Before;
      result.designatorJoin = LiteralsBetween(pieces, *designator, *hour);
    } else if (*designator > lastTime) {
      result.designator = LongTimeFormat::Designator::After;
      result.designatorJoin = LiteralsBetween(pieces, lastTime, *designator);
    }
  }
  return result;
}

LongTimeFormat LocaleLongTimeFormat() {
  const LocaleTimeFormats locale = LocaleTimeFormat();
  // timeAmPm matters only when the locale's time format contains %r.
  return ParseLongTimeFormat(locale.time, locale.timeAmPm, locale.am, locale.pm);
}

std::string LongTimeText(const LongTimeFormat& format, int hour, int minute, int second) {
  const bool afternoon = hour >= 12;
  int shown = hour;
  if (format.twelveHour) {
    // Hour 0 becomes 12 and hour 13 becomes 1. The half of the day is taken from the unreduced
    // hour, so midnight is 12 with am and noon 12 with pm.
    shown = hour % 12;
    if (shown == 0) shown = 12;
  }
  std::string text = format.hourLeadingZero ? TwoDigits(shown) : std::to_string(shown);
  text += format.hourMinuteSeparator + TwoDigits(minute) + format.minuteSecondSeparator + TwoDigits(second);

  const std::string& designator = afternoon ? format.pm : format.am;
  // Without a designator text the join is left out too, so no stray blank appears beside the time.
  if (designator.empty()) return text;
  switch (format.designator) {
    case LongTimeFormat::Designator::Before: return designator + format.designatorJoin + text;
    case LongTimeFormat::Designator::After: return text + format.designatorJoin + designator;
    case LongTimeFormat::Designator::None: break;
  }
  return text;
}

// ---- Time stamp ------------------------------------------------------------------------

int CaptureMilliseconds(std::int64_t msOfDay) {
  // Scales to a fraction of a day, back to seconds, then drops whole minutes and whole seconds:
  // 3250 ms becomes 3.25 s, leaving 0.25, or 250. Adding 0.5 before the cast rounds to the nearest
  // millisecond and absorbs small floating-point errors.
  const double dayFraction = static_cast<double>(msOfDay) / 86400000.0;
  const double secondsOfDay = dayFraction * 86400.0;
  const double secondsInMinute = secondsOfDay - 60.0 * std::floor(secondsOfDay / 60.0);
  const double fraction = secondsInMinute - std::floor(secondsInMinute);
  const int ms = static_cast<int>(fraction * 1000.0 + 0.5);
  // The fraction of a whole second can come out a hair below 1 (11 s is 10.99999...), which
  // rounds to 1000: that is the next second's 0, and the seconds shown are the whole ones.
  return ms >= 1000 ? 0 : ms;
}

std::string CaptureTimestamp(std::int64_t msOfDay, const LongTimeFormat& format) {
  // Whole seconds come from integer division, free of the rounding in CaptureMilliseconds: 11000
  // ms gives second 11 with 0 ms. For 50607005 the parts are 14, 3, 27 and 5. The hour is not
  // wrapped at 24, so the caller passes a time within one day.
  const std::int64_t seconds = msOfDay / 1000;
  const int hour = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>(seconds / 60 % 60);
  const int second = static_cast<int>(seconds % 60);
  return LongTimeText(format, hour, minute, second) + ":" + std::to_string(CaptureMilliseconds(msOfDay));
}

}  // namespace qrv
