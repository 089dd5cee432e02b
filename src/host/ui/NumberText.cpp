/*
 * Turns a double into the shortest decimal text that reads back exactly, with its own words for
 * NaN and infinities.
 */
#include "host/ui/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>

namespace zelto::ui {

std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) value = 0;  // no "-0"
  std::array<char, 64> buffer{};
  // Without a format argument, to_chars writes the shortest form that round-trips, so 14.0 gives
  // "14".
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace zelto::ui
