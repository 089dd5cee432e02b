/*
 * Converts between seconds since 1970 and dates of the proleptic Gregorian calendar in UTC, parses
 * ISO 8601 and typed date text, and prints ISO 8601. The parsers share small cursor helpers
 * (digitsAt, expect, readDay, readTime, readOffset) that read at a shared position `at` and move
 * it forward. Every parsed date goes through civilSeconds, which refuses dates that do not exist
 * before daysFromCivil counts the days. Printing floors the time to milliseconds, clamps it to
 * years 1 to 9999, and turns the day count back into a date with civilFromDays.
 */
#include "host/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host/foundation/HostServices.h"

namespace zelto::foundation {
namespace {

// NaN and infinities become 0, including a sum in addingTimeInterval that overflows to infinity.
double cleaned(double seconds) { return std::isfinite(seconds) ? seconds : 0.0; }

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Moves the epoch to 0000-03-01, so each leap day falls at the end of a shifted year; 146097 is
  // the number of days in 400 Gregorian years.
  days += 719468;
  // Floor division, so negative day counts land in the era before.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // mp counts months from March: 0 is March and 11 is February.
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year. For days = 0: 719468 days, era 4, dayOfEra
  // 135080, yearOfEra 369, dayOfYear 306, mp 10, so day 1, month 1, year 369 + 1600 + 1 = 1970.
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The Gregorian rule: 1900 is not a leap year and 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // month must be 1 to 12; civilSeconds checks this before calling, thanks to short-circuit
  // evaluation.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `digits` decimal digits at text[at], advancing `at`.
std::optional<unsigned> digitsAt(std::string_view text, std::size_t& at, std::size_t digits) {
  // Text that is too short gives nothing and leaves `at` where it was, as does a non-digit.
  if (at + digits > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  at += digits;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // The inverse of civilFromDays: years begin in March, so January and February count with the
  // year before.
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // The day of the year counted from March 1.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 *
  // 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

namespace {

// Seconds since 1970 of a civil date and time in UTC; nothing for one that does not exist.
std::optional<std::int64_t> civilSeconds(unsigned year, unsigned month, unsigned day, unsigned hour,
                                         unsigned minute, unsigned second) {
  // Year 0 is refused, and four digits cap the year at 9999. Day limits follow leap years, so
  // 2023-02-29 is refused, and a second of 60 is refused too.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  return daysFromCivil(year, month, day) * 86400 +
         static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
}

// "YYYY-MM-DD" at the start of `text`, advancing `at`.
bool readDay(std::string_view text, std::size_t& at, unsigned& year, unsigned& month,
             unsigned& day) {
  // On failure `at` may already have moved, but every caller then gives up.
  const auto y = digitsAt(text, at, 4);
  if (!y || !expect(text, at, '-')) return false;
  const auto m = digitsAt(text, at, 2);
  if (!m || !expect(text, at, '-')) return false;
  const auto d = digitsAt(text, at, 2);
  if (!d) return false;
  year = *y;
  month = *m;
  day = *d;
  return true;
}

// "hh:mm:ss" at text[at], advancing `at`.
bool readTime(std::string_view text, std::size_t& at, unsigned& hour, unsigned& minute,
              unsigned& second) {
  const auto h = digitsAt(text, at, 2);
  if (!h || !expect(text, at, ':')) return false;
  const auto m = digitsAt(text, at, 2);
  if (!m || !expect(text, at, ':')) return false;
  const auto s = digitsAt(text, at, 2);
  if (!s) return false;
  hour = *h;
  minute = *m;
  second = *s;
  return true;
}

// A sign, hours and minutes, with or without a colon between them, as seconds east of UTC.
std::optional<std::int64_t> readOffset(std::string_view text, std::size_t& at, bool colon) {
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
  const int sign = text[at++] == '-' ? -1 : 1;
  const auto hours = digitsAt(text, at, 2);
  if (!hours || (colon && !expect(text, at, ':'))) return std::nullopt;
  const auto minutes = digitsAt(text, at, 2);
  // An hour of 24 or above is refused. "+05:30" gives 19800 and "-05:30" gives -19800.
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * static_cast<std::int64_t>(*hours * 3600 + *minutes * 60);
}

}  // namespace

std::optional<Date> Date::fromISO8601(std::string_view text) {
  std::size_t at = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDay(text, at, year, month, day) || !expect(text, at, 'T') ||
      !readTime(text, at, hour, minute, second)) {
    return std::nullopt;
  }
  // The day and time are validated before any fraction is read.
  const auto seconds = civilSeconds(year, month, day, hour, minute, second);
  if (!seconds) return std::nullopt;
  double fraction = 0;
  if (expect(text, at, '.')) {
    double place = 0.1;
    const std::size_t start = at;
    // Any number of fraction digits is accepted, each added at one tenth of the previous place.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction += (text[at] - '0') * place;
      place /= 10;
      ++at;
    }
    // A '.' with no digit after it is refused.
    if (at == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  // A zone is required: with neither 'Z' nor an offset, readOffset fails and the text is refused.
  if (!expect(text, at, 'Z')) {
    const auto east = readOffset(text, at, true);
    if (!east) return std::nullopt;
    offset = *east;
  }
  if (at != text.size()) return std::nullopt;
  // Subtracting seconds east gives UTC: "2024-01-01T05:30:00+05:30" is midnight UTC.
  return Date(static_cast<double>(*seconds - offset) + fraction);
}

std::optional<Date> Date::fromText(std::string_view text) {
  // Position 10 follows "YYYY-MM-DD", so text with a 'T' there is read only as ISO 8601.
  if (text.size() > 10 && text[10] == 'T') return fromISO8601(text);
  std::size_t at = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readDay(text, at, year, month, day)) return std::nullopt;
  std::int64_t offset = 0;
  // A bare day stops here, with time and offset left at zero: midnight UTC.
  if (at != text.size()) {
    // This form needs both spaces, and an offset without a colon, e.g. "2024-01-01 12:00:00
    // +0100".
    if (!expect(text, at, ' ') || !readTime(text, at, hour, minute, second) ||
        !expect(text, at, ' ')) {
      return std::nullopt;
    }
    const auto east = readOffset(text, at, false);
    if (!east || at != text.size()) return std::nullopt;
    offset = *east;
  }
  const auto seconds = civilSeconds(year, month, day, hour, minute, second);
  if (!seconds) return std::nullopt;
  return Date(static_cast<double>(*seconds - offset));
}

Date Date::fromTimeIntervalSince1970(double seconds) { return Date(cleaned(seconds)); }

Date Date::now() {
  const auto& clock = hostServices().clock;
  // A clock set in HostServices takes precedence over the system clock.
  if (clock) return clock();
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return Date(std::chrono::duration<double>(sinceEpoch).count());
}

Date Date::addingTimeInterval(double seconds) const { return Date(cleaned(seconds_ + seconds)); }

namespace {

std::string isoText(double since1970, bool milliseconds) {
  // Years 1 to 9999 print in four digits; dates outside are clamped.
  constexpr double kFirst = -62135596800.0;
  // These bounds are 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z, so the year always fits
  // four digits.
  constexpr double kLast = 253402300799.999;
  const double clamped = since1970 < kFirst ? kFirst : (since1970 > kLast ? kLast : since1970);
  // floor, not truncation toward zero: -0.0005 s becomes -1 ms and prints as
  // 1969-12-31T23:59:59.999Z.
  const auto millis = static_cast<std::int64_t>(std::floor(clamped * 1000.0));
  std::int64_t secs = millis / 1000;
  std::int64_t ms = millis % 1000;
  // The % operator keeps the sign of a negative dividend, so the remainder is brought back into 0
  // to 999 by borrowing one second.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::int64_t days = secs / 86400;
  std::int64_t secOfDay = secs % 86400;
  // The same borrowing keeps secOfDay in 0 to 86399 for times before 1970.
  if (secOfDay < 0) {
    secOfDay += 86400;
    days -= 1;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<long long>(year), month, day, static_cast<long long>(secOfDay / 3600),
                static_cast<long long>(secOfDay / 60 % 60), static_cast<long long>(secOfDay % 60));
  std::string text = buffer;
  if (milliseconds) {
    std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(ms));
    text += buffer;
  }
  text += 'Z';
  return text;
}

}  // namespace

std::string Date::iso8601() const { return isoText(seconds_, true); }

std::string Date::iso8601WholeSeconds() const { return isoText(seconds_, false); }

}  // namespace zelto::foundation
