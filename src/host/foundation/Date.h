// An absolute point in time, as seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::foundation {

class Date {
 public:
  constexpr Date() = default;

  // Non-finite intervals become 0 so that a Date always orders and prints.
  static Date fromTimeIntervalSince1970(double seconds);
  // The current time from the host's clock (HostServices), else the system clock.
  static Date now();

  double timeIntervalSince1970() const { return seconds_; }
  Date addingTimeInterval(double seconds) const;
  // UTC with milliseconds, e.g. "2026-12-12T23:26:22.123Z"; the fraction is cut, never
  // rounded, so a time never prints as a later second than it is.
  std::string iso8601() const;
  // UTC in whole seconds, e.g. "2026-12-12T23:26:22Z": the form property-list readers expect.
  std::string iso8601WholeSeconds() const;
  // The one reader of written dates. Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction, and
  // "Z" or an offset "+HH:MM"/"-HH:MM", as iso8601() writes it. Nothing for any other text or
  // a day or time that does not exist (no leap seconds, years 0001 to 9999).
  static std::optional<Date> fromISO8601(std::string_view text);
  // What people type: fromISO8601's forms, a day "YYYY-MM-DD" (midnight UTC), or
  // "YYYY-MM-DD hh:mm:ss +hhmm" as dates print in the old-style syntax. The same days and
  // times are refused.
  static std::optional<Date> fromText(std::string_view text);

  auto operator<=>(const Date&) const = default;
  bool operator==(const Date&) const = default;

 private:
  explicit constexpr Date(double seconds) : seconds_(seconds) {}
  double seconds_ = 0;
};

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (month 1-12, day 1-31).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

}  // namespace zelto::foundation
