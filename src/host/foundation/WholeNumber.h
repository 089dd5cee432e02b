// Whole numbers as people type them on a command line: ASCII digits only, so that "+1", " 1",
// "1.0" and "0x10" are refused alike wherever a count or a size is asked for.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelto::foundation {

// Nothing for an empty text, any character but 0-9, or a number above `maximum`.
inline std::optional<std::uint64_t> wholeNumber(std::string_view text,
                                                std::uint64_t maximum = UINT64_MAX) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > maximum) {
    return std::nullopt;
  }
  return value;
}

}  // namespace zelto::foundation
