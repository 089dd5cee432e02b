/*
 * Runs a table of texts and bounds through wholeNumber, which must accept only plain decimal
 * digits (leading zeros allowed) whose value is at most the bound, and give nullopt for signs,
 * spaces, points, prefixes, exponents, empty text and overflow.
 */
#include <gtest/gtest.h>

#include "host/foundation/WholeNumber.h"

namespace zelto::foundation {
namespace {

TEST(WholeNumber, OnlyDigitsWithinTheBound) {
  const struct {
    const char* text;
    std::uint64_t maximum;
    std::optional<std::uint64_t> expected;
  } kCases[] = {
      {"0", 10, 0},
      {"007", 10, 7},
      {"10", 10, 10},
      {"11", 10, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"", 10, std::nullopt},
      {"+1", 10, std::nullopt},
      {"-0", 10, std::nullopt},
      {" 1", 10, std::nullopt},
      {"1 ", 10, std::nullopt},
      {"1.0", 10, std::nullopt},
      {"0x1", 10, std::nullopt},
      {"1e1", 100, std::nullopt},
  };
  for (const auto& c : kCases) {
    // Names the text of a failing case in the failure output.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wholeNumber(c.text, c.maximum), c.expected);
  }
}

}  // namespace
}  // namespace zelto::foundation
