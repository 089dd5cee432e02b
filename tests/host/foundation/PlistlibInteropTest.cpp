// Python's plistlib, a reader and writer nobody here wrote, reads random documents of every
// type that we write in both formats, and what it writes back reads as the same document.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "host/foundation/PropertyListSerialization.h"
#include "support/FoundationTestSupport.h"
#include "support/Process.h"

namespace zelto::foundation {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

// Random documents: every type, nested, with text that needs escaping and dates with
// fractions of a second that binary can hold exactly.
class DocumentMaker {
 public:
  // The generator is seeded once, so a given seed always yields the same documents in the same
  // order, and a failure's document index can be reproduced.
  explicit DocumentMaker(unsigned seed) : random_(seed) {}

  PropertyList document() {
    PropertyList::Dictionary members;
    // A document is a dictionary of zero to seven members. insert_or_assign lets a repeated key
    // replace its earlier value, so keys stay unique and the count can come out lower.
    const int count = below(8);
    for (int i = 0; i < count; ++i) members.insert_or_assign(text(), value(0));
    return PropertyList::dictionary(std::move(members));
  }

 private:
  // Returns a uniform value from 0 to n - 1 inclusive, so n must be at least 1; below(2) is a coin
  // toss.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string text() {
    // The pieces mix characters XML must escape, the closing sequences of CDATA and comments,
    // multi-byte UTF-8 and a character outside the 16-bit range, so both writers meet escaping and
    // every encoding length.
    static const char* const kPieces[] = {"a",  "Z",  "7", " ", "<", ">",  "&", "\"",  "'",
                                          "\n", "\t", "é", "Ж", "ß", "中", "😀", "]]>", "-->"};
    std::string out;
    // Zero to eleven pieces, so the empty string can appear both as a key and as a value.
    const int count = below(12);
    for (int i = 0; i < count; ++i) out += kPieces[below(static_cast<int>(std::size(kPieces)))];
    return out;
  }

  PropertyList value(int depth) {
    // Below depth 3 all eight kinds can be drawn, including an array (6) and a dictionary
    // (default). At depth 3 only the six scalar kinds are drawn, so containers nest at most three
    // levels under the top dictionary and the recursion ends.
    const int kind = below(depth < 3 ? 8 : 6);
    switch (kind) {
      case 0:
        return PropertyList::boolean(below(2) == 1);
      case 1: {
        // Drawing a bound first keeps small integers common instead of almost every value lying
        // near 2^63. The range is symmetric, so INT64_MIN is never drawn.
        const std::int64_t magnitudes[] = {1, 255, 65535, 1LL << 40, INT64_MAX};
        const auto magnitude = magnitudes[below(static_cast<int>(std::size(magnitudes)))];
        return PropertyList::integer(
            std::uniform_int_distribution<std::int64_t>(-magnitude, magnitude)(random_));
      }
      case 2:
        // A mantissa in [-1, 1) is scaled by 2 to a power from -100 to 99, spreading reals over
        // many exponents, with zero possible.
        return PropertyList::real(
            std::ldexp(std::uniform_real_distribution<double>(-1, 1)(random_), below(200) - 100));
      case 3:
        return PropertyList::string(text());
      case 4: {
        std::string bytes;
        const int count = below(40);
        for (int i = 0; i < count; ++i) bytes += static_cast<char>(below(256));
        return PropertyList::data(Data::fromString(bytes));
      }
      case 5: {
        // 1933 to 2068, the years both formats can hold, in eighths of a second.
        const auto whole =
            std::uniform_int_distribution<std::int64_t>(-1167609600, 3124137600)(random_);
        // Adding k/8 keeps the value an exact binary fraction: whole 100 with k 3 gives 100.375.
        const double seconds = static_cast<double>(whole) + below(8) / 8.0;
        return PropertyList::date(Date::fromTimeIntervalSince1970(seconds));
      }
      case 6: {
        PropertyList::Array items;
        const int count = below(5);
        for (int i = 0; i < count; ++i) items.push_back(value(depth + 1));
        return PropertyList::array(std::move(items));
      }
      default: {
        PropertyList::Dictionary members;
        const int count = below(5);
        for (int i = 0; i < count; ++i) members.insert_or_assign(text(), value(depth + 1));
        return PropertyList::dictionary(std::move(members));
      }
    }
  }

  std::mt19937 random_;
};

// The document as XML carries it: dates in whole seconds.
PropertyList inWholeSeconds(const PropertyList& value) {
  // A date is replaced by the floor of its seconds, so a time before 1970 moves earlier: -100.375
  // becomes -101, not -100.
  if (const auto date = value.dateValue()) {
    return PropertyList::date(
        Date::fromTimeIntervalSince1970(std::floor(date->timeIntervalSince1970())));
  }
  // Arrays and dictionaries are rebuilt in the same order and under the same keys, with members
  // converted recursively, so dates at any depth are truncated.
  if (const auto* items = value.arrayValue()) {
    PropertyList::Array out;
    for (const auto& item : *items) out.push_back(inWholeSeconds(item));
    return PropertyList::array(std::move(out));
  }
  if (const auto* members = value.dictionaryValue()) {
    PropertyList::Dictionary out;
    for (const auto& [key, item] : *members) out.insert_or_assign(key, inWholeSeconds(item));
    return PropertyList::dictionary(std::move(out));
  }
  // Every other kind comes back unchanged.
  return value;
}

TEST(PlistlibInterop, RandomDocumentsRoundTripInBothFormats) {
  // The test is skipped, not failed, where python3 or its plistlib module cannot be started.
  if (testing::runProcess({"python3", "-c", "import plistlib"}).status != 0) {
    GTEST_SKIP() << "python3 with plistlib is not installed";
  }
  constexpr int kDocuments = 150;
  TemporaryFolder folder;
  DocumentMaker maker(20261213);
  std::vector<PropertyList> documents;
  // Each format's name serves as part of the file name and as its extension, so document 7 is
  // written as doc7-xml.xml and doc7-bin.bin.
  const struct {
    PropertyListFormat format;
    const char* name;
  } kFormats[] = {{PropertyListFormat::xml, "xml"}, {PropertyListFormat::binary, "bin"}};
  for (int n = 0; n < kDocuments; ++n) {
    documents.push_back(maker.document());
    for (const auto& f : kFormats) {
      const auto bytes =
          PropertyListSerialization::dataWithPropertyList(documents.back(), f.format);
      ASSERT_TRUE(bytes) << n;
      writeFile(folder.path() / ("doc" + std::to_string(n) + "-" + f.name + "." + f.name), *bytes);
    }
  }
  // The script gets only the folder. The loop below reads, for every document and every pair of
  // formats, a file named doc<n>-<written>.py.<back>, so four such files must exist per document.
  const testing::Result refused = testing::runProcess(
      {"python3", ZELTO_SOURCE_DIR "/tests/host/foundation/plistlib_round_trip.py",
       folder.path().string()});
  // EXPECT, not ASSERT, so whatever files were written are still checked, and the script's output
  // and error text are printed.
  EXPECT_EQ(refused.status, 0) << refused.out << refused.err;

  for (int n = 0; n < kDocuments; ++n) {
    for (const auto& written : kFormats) {
      for (const auto& back : kFormats) {
        const std::string name =
            "doc" + std::to_string(n) + "-" + written.name + ".py." + back.name;
        SCOPED_TRACE(name);
        const auto value =
            PropertyListSerialization::propertyListWithData(readFile(folder.path() / name));
        ASSERT_TRUE(value);
        // Whatever went through XML on either side has whole seconds.
        const bool viaXml =
            written.format == PropertyListFormat::xml || back.format == PropertyListFormat::xml;
        const PropertyList& original = documents[static_cast<std::size_t>(n)];
        // Only the binary-to-binary path keeps eighths of a second. The other three pairs are
        // compared with the document after inWholeSeconds.
        EXPECT_EQ(*value, viaXml ? inWholeSeconds(original) : original);
      }
    }
  }
}

}  // namespace
}  // namespace zelto::foundation
