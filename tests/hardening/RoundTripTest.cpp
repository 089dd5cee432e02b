// Writing a property list never changes a value silently: what is written reads back the same,
// or the write is refused. zelto-defaults rewrites whole domains, so a silent change loses the
// tunnel app's data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/foundation/PropertyListSerialization.h"

namespace zelto {
namespace {

using foundation::Data;
using foundation::Date;
using foundation::PropertyList;
using foundation::PropertyListFormat;
using foundation::PropertyListSerialization;

// One test value: the label shown in the failure trace, and the key and value that go into a
// one-entry dictionary for writing.
struct Case {
  const char* name;
  std::string key;
  PropertyList value;
};

// These values sit at the edges of each type and must read back unchanged in both formats: empty
// key and text, non-ASCII text, both ends of signed 64-bit, unsigned values at and above 2^63 that
// signed storage cannot hold, the real 0.1, and data with a zero byte inside.
std::vector<Case> faithfulCases() {
  return {
      {"text", "k", PropertyList::string("Сбалансированная ✓")},
      {"empty text", "", PropertyList::string("")},
      {"smallest integer", "k", PropertyList::integer(std::numeric_limits<std::int64_t>::min())},
      {"largest integer", "k", PropertyList::integer(std::numeric_limits<std::int64_t>::max())},
      {"2^63", "k", PropertyList::unsignedInteger(std::uint64_t{1} << 63)},
      {"largest unsigned integer", "k",
       PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max())},
      {"real", "k", PropertyList::real(0.1)},
      {"data with NUL", "k", PropertyList::data(Data::fromString(std::string("a\0b", 3)))},
      {"date in 2026", "k", PropertyList::date(Date::fromTimeIntervalSince1970(1797117982.0))},
  };
}

// Values that libplist cannot store as they are.
std::vector<Case> awkwardCases() {
  // For each of these, writing may be refused, but anything that is written must still read back
  // equal.
  return {
      {"text with NUL", "k", PropertyList::string(std::string("a\0b", 3))},
      {"key with NUL", std::string("k\0x", 3), PropertyList::boolean(true)},
      {"date in 2100", "k", PropertyList::date(Date::fromTimeIntervalSince1970(4102444800.0))},
      {"date in 1900", "k", PropertyList::date(Date::fromTimeIntervalSince1970(-2208988800.0))},
      {"date in 1920", "k", PropertyList::date(Date::fromTimeIntervalSince1970(-1577923200.0))},
      {"date that is not a number", "k",
       PropertyList::date(
           Date::fromTimeIntervalSince1970(std::numeric_limits<double>::quiet_NaN()))},
  };
}

// Writes the case in XML and then in binary. A refusal fails the test only when mustWrite is set.
// Any bytes that are written must read back as an equal dictionary, and those bytes are printed
// when they do not.
void expectFaithfulOrRefused(const Case& c, bool mustWrite) {
  for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    SCOPED_TRACE(std::string(c.name) + (format == PropertyListFormat::xml ? ", XML" : ", binary"));
    const auto written = PropertyListSerialization::dataWithPropertyList(
        PropertyList::dictionary({{c.key, c.value}}), format);
    // An empty result means the write was refused; the loop goes on to try the other format.
    if (!written) {
      EXPECT_FALSE(mustWrite) << "refused a value it can write";
      continue;
    }
    const auto read = PropertyListSerialization::propertyListWithData(*written);
    // ASSERT_TRUE returns from the whole function, so bytes that cannot be read stop the binary
    // attempt as well as the XML one.
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, PropertyList::dictionary({{c.key, c.value}})) << *written;
  }
}

TEST(PropertyListRoundTrip, OrdinaryValuesReadBackAsWritten) {
  for (const auto& c : faithfulCases()) expectFaithfulOrRefused(c, true);
}

// libplist keeps text as C strings and dates in 32 bits: these must be refused, not cut short.
TEST(PropertyListRoundTrip, ValuesThatCannotBeStoredAreRefusedNotChanged) {
  for (const auto& c : awkwardCases()) expectFaithfulOrRefused(c, false);
}

// On refusal the optional error string is filled in. The 1920 date falls before the lower bound
// quoted below, so the message must name the range of dates that can be stored.
TEST(PropertyListRoundTrip, TheRefusalNamesTheDatesThatCanBeStored) {
  std::string error;
  EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(
      PropertyList::dictionary(
          {{"k", PropertyList::date(Date::fromTimeIntervalSince1970(-1577923200.0))}}),
      PropertyListFormat::binary, &error));
  EXPECT_NE(error.find("before 1932-12-13 or after 2069-01-19"), std::string::npos) << error;
}

}  // namespace
}  // namespace zelto
