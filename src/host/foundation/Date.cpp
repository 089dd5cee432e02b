#include "host/foundation/Date.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host/foundation/HostServices.h"

namespace zelto::foundation {
namespace {

double cleaned(double seconds) { return std::isfinite(seconds) ? seconds : 0.0; }

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

Date Date::fromTimeIntervalSince1970(double seconds) { return Date(cleaned(seconds)); }

Date Date::now() {
  const auto& clock = hostServices().clock;
  if (clock) return clock();
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return Date(std::chrono::duration<double>(sinceEpoch).count());
}

Date Date::addingTimeInterval(double seconds) const { return Date(cleaned(seconds_ + seconds)); }

std::string Date::iso8601() const {
  // Years 1 to 9999 print in four digits; dates outside are clamped.
  constexpr double kFirst = -62135596800.0;
  constexpr double kLast = 253402300799.999;
  const double clamped = seconds_ < kFirst ? kFirst : (seconds_ > kLast ? kLast : seconds_);
  const auto millis = static_cast<std::int64_t>(std::floor(clamped * 1000.0));
  std::int64_t secs = millis / 1000;
  std::int64_t ms = millis % 1000;
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::int64_t days = secs / 86400;
  std::int64_t secOfDay = secs % 86400;
  if (secOfDay < 0) {
    secOfDay += 86400;
    days -= 1;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(year), month, day, static_cast<long long>(secOfDay / 3600),
                static_cast<long long>(secOfDay / 60 % 60), static_cast<long long>(secOfDay % 60),
                static_cast<long long>(ms));
  return buffer;
}

}  // namespace zelto::foundation
