// An absolute point in time, as seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <compare>
#include <string>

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
  // UTC with milliseconds, e.g. "2026-12-12T23:26:22.123Z".
  std::string iso8601() const;

  auto operator<=>(const Date&) const = default;
  bool operator==(const Date&) const = default;

 private:
  explicit constexpr Date(double seconds) : seconds_(seconds) {}
  double seconds_ = 0;
};

}  // namespace zelto::foundation
