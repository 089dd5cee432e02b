/*
 * Tests UserDefaults over domain files written through the HostFixture helpers. Each test writes a
 * domain, opens a store by suite name or as the standard store, and checks typed reads:
 * conversions between kinds, which suite names open, reading the file once at creation, damaged or
 * unusual files giving an empty store, text cut to a byte bound, and files written by Python's
 * plistlib. The fixture's Info dictionary supplies the bundle identifier that names the standard
 * domain.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "host/foundation/UserDefaults.h"
#include "support/FoundationTestSupport.h"
#include "support/Process.h"

namespace zelto::foundation {
namespace {

using testing::dictionary;
using testing::writeFile;

// One suite name shared by the tests.
constexpr const char* kSuite = "group.dev.example";

class UserDefaultsTest : public testing::HostFixture {
 protected:
  UserDefaultsTest() {
    // Every test starts with this bundle identifier; the standard store reads the domain named by
    // it.
    writeInfo(dictionary({{"CFBundleIdentifier", PropertyList::string("dev.example.Widget")}}));
  }
};

TEST_F(UserDefaultsTest, TypedReadsConvertLikeFoundation) {
  // Each row gives the expected boolForKey, the expected stringForKey (nullopt for none) and
  // whether dataForKey returns data. Text counts as true for "yes" and "True" and for a non-zero
  // integer even with leading space, sign or zeros, while "0.5" is false. A whole real prints
  // without a fraction. Only data answers dataForKey, and dates and containers give no string.
  const struct {
    const char* name;
    PropertyList value;
    bool asBool;
    std::optional<std::string> asString;
    bool hasData;
  } kCases[] = {
      {"true", PropertyList::boolean(true), true, "1", false},
      {"false", PropertyList::boolean(false), false, "0", false},
      {"zero", PropertyList::integer(0), false, "0", false},
      {"negative", PropertyList::integer(-3), true, "-3", false},
      {"2^64 - 1", PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max()), true,
       "18446744073709551615", false},
      {"2^63", PropertyList::unsignedInteger(std::uint64_t{1} << 63), true, "9223372036854775808",
       false},
      {"real", PropertyList::real(0.25), true, "0.25", false},
      {"real zero", PropertyList::real(0.0), false, "0", false},
      {"real whole", PropertyList::real(3.0), true, "3", false},
      {"text yes", PropertyList::string("  yes"), true, "  yes", false},
      {"text True", PropertyList::string("True"), true, "True", false},
      {"text no", PropertyList::string("no"), false, "no", false},
      {"text 0", PropertyList::string("0"), false, "0", false},
      {"text 007", PropertyList::string("007"), true, "007", false},
      {"text -0001", PropertyList::string("\t-0001"), true, "\t-0001", false},
      {"text 0.5", PropertyList::string("0.5"), false, "0.5", false},
      {"text empty", PropertyList::string(""), false, "", false},
      {"data", PropertyList::data(Data::fromString("[]")), false, std::nullopt, true},
      {"date", PropertyList::date(Date::fromTimeIntervalSince1970(0)), false, std::nullopt, false},
      {"array", PropertyList::array({PropertyList::boolean(true)}), false, std::nullopt, false},
      {"dictionary", dictionary({{"a", PropertyList::boolean(true)}}), false, std::nullopt, false},
  };
  PropertyList::Dictionary values;
  for (const auto& c : kCases) values.emplace(c.name, c.value);
  // All rows share one binary domain file, one key per row.
  writeDomain(kSuite, dictionary(values), PropertyListFormat::binary);
  const auto store = UserDefaults::initWithSuiteName(kSuite);
  ASSERT_TRUE(store);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store->boolForKey(c.name), c.asBool);
    EXPECT_EQ(store->stringForKey(c.name), c.asString);
    EXPECT_EQ(store->dataForKey(c.name).has_value(), c.hasData);
  }
  // A missing key reads as false or empty from all three accessors.
  EXPECT_FALSE(store->boolForKey("absent"));
  EXPECT_FALSE(store->stringForKey("absent"));
  EXPECT_FALSE(store->dataForKey("absent"));
}

TEST_F(UserDefaultsTest, SuiteNamesThatDoNotOpen) {
  // A suite name that does not exist yet still opens. The empty name, the store's own identifier,
  // the global domain, and names that are path-like or hold a NUL do not.
  const struct {
    const char* name;
    std::string suite;
    bool opens;
  } kCases[] = {
      {"ordinary", kSuite, true},
      {"no file yet", "group.none", true},
      {"leading space", " group", true},
      {"empty", "", false},
      {"own identifier", "dev.example.Widget", false},
      {"global domain", "NSGlobalDomain", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"slash", "a/b", false},
      {"climbs out", "../secret", false},
      {"absolute", "/etc/passwd", false},
      {"nul", std::string("a\0b", 3), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UserDefaults::initWithSuiteName(c.suite).has_value(), c.opens);
  }
}

TEST_F(UserDefaultsTest, StandardStoreIsTheBundleIdentifiersDomain) {
  writeDomain("dev.example.Widget", dictionary({{"k", PropertyList::string("standard")}}));
  EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("k"), "standard");
  // Rewriting Info without an identifier makes the next standard store find nothing, so the
  // standard store follows the Info file as it is when called.
  writeInfo(dictionary({}));
  EXPECT_FALSE(UserDefaults::standardUserDefaults().stringForKey("k"));
}

TEST_F(UserDefaultsTest, ReadsTheFileOnceWhenMade) {
  writeDomain(kSuite, dictionary({{"k", PropertyList::string("old")}}));
  const auto store = UserDefaults::initWithSuiteName(kSuite);
  writeDomain(kSuite, dictionary({{"k", PropertyList::string("new")}}));
  // A store keeps what it read when made; later writes reach only stores made afterwards.
  EXPECT_EQ(store->stringForKey("k"), "old");
  EXPECT_EQ(UserDefaults::initWithSuiteName(kSuite)->stringForKey("k"), "new");
}

TEST_F(UserDefaultsTest, UnreadableDomainFilesAreEmptyWithoutHanging) {
  const auto file = domainFile(kSuite);
  const struct {
    const char* name;
    std::function<void()> make;
  } kCases[] = {
      {"not a property list", [&] { writeFile(file, "not a plist"); }},
      {"an array", [&] { testing::writePropertyList(file, PropertyList::array({})); }},
      {"truncated",
       [&] {
         const auto bytes = *PropertyListSerialization::dataWithPropertyList(
             dictionary({{"k", PropertyList::string(std::string(100, 'x'))}}),
             PropertyListFormat::binary);
         writeFile(file, bytes.substr(0, bytes.size() - 10));
       }},
      {"deeply nested",
       [&] {
         std::string text = "<plist><dict><key>k</key>";
         for (int i = 0; i < 100000; ++i) text += "<array>";
         writeFile(file, text);
       }},
      {"a directory", [&] { std::filesystem::create_directory(file); }},
      {"a fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a symlink to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
      {"a dangling symlink", [&] { std::filesystem::create_symlink("nowhere.plist", file); }},
  };
  // Each case must still open a store that simply holds nothing. A fifo with no writer would block
  // a plain open for reading, and /dev/zero never ends.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left, including a directory.
    std::filesystem::remove_all(file);
    c.make();
    const auto store = UserDefaults::initWithSuiteName(kSuite);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->stringForKey("k"));
  }
}

TEST_F(UserDefaultsTest, DataSharesTheStoreBuffer) {
  const std::string document(1 << 20, 'x');
  writeDomain(kSuite, dictionary({{"d", PropertyList::data(Data::fromString(document))}}),
              PropertyListFormat::binary);
  std::optional<Data> data;
  {
    const auto store = UserDefaults::initWithSuiteName(kSuite);
    // The store is destroyed at the end of this block, before the data is used.
    data = store->dataForKey("d");
  }
  ASSERT_TRUE(data);
  // The 1 MiB of data still reads correctly after its store is gone.
  EXPECT_EQ(data->stringView(), document);
}

// A long text is copied only as far as the reader asks, cut between characters.
TEST_F(UserDefaultsTest, TextCanBeReadCutToABound) {
  writeDomain(kSuite, dictionary({{"t", PropertyList::string("ab\xD0\x96\xD0\x96")},
                                  {"n", PropertyList::integer(123456)}}));
  const auto store = UserDefaults::initWithSuiteName(kSuite);
  // "t" is "ab" plus two two-byte characters, six bytes in all. A bound of 5 keeps "ab" and the
  // first character, four bytes, because the second would end at byte 6, and a bound of 3 keeps
  // "ab". The integer ignores the bound.
  const struct {
    const char* key;
    std::size_t maxBytes;
    std::optional<std::string> expected;
  } kCases[] = {
      {"t", 100, "ab\xD0\x96\xD0\x96"},
      {"t", 6, "ab\xD0\x96\xD0\x96"},
      {"t", 5, "ab\xD0\x96"},
      {"t", 3, "ab"},
      {"t", 0, ""},
      {"n", 2, "123456"},
      {"missing", 2, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.maxBytes));
    EXPECT_EQ(store->stringForKey(c.key, c.maxBytes), c.expected);
  }
}

// Stores that python's plistlib writes, in both of its formats.
TEST_F(UserDefaultsTest, ReadsStoresWrittenByPlistlib) {
  if (testing::runProcess({"python3", "-c", "import plistlib"}).status != 0) {
    GTEST_SKIP() << "no python3";
  }
  for (const char* format : {"FMT_XML", "FMT_BINARY"}) {
    SCOPED_TRACE(format);
    const auto file = domainFile(kSuite);
    // One dictionary with a boolean, non-ASCII text, a negative integer, 2^64 - 1, a real and
    // bytes, written in the format named by format.
    const std::string script =
        std::string(
            "import plistlib,sys; open(sys.argv[1],\"wb\").write(plistlib.dumps("
            "{\"qorvexVPNRunning\": True, \"activeStrategyName\": \"Сбалансированная\", "
            "\"n\": -5, \"u\": 2**64 - 1, \"r\": 1.5, "
            "\"ZeltoDPI.lastDiagnostics.v1\": b\"[{}]\"}, fmt=plistlib.") +
        format + "))";
    const testing::Result written = testing::runProcess({"python3", "-c", script, file.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    const auto store = UserDefaults::initWithSuiteName(kSuite);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->boolForKey("qorvexVPNRunning"));
    EXPECT_EQ(store->stringForKey("activeStrategyName"), "Сбалансированная");
    EXPECT_EQ(store->stringForKey("n"), "-5");
    // The largest unsigned 64-bit value comes back as its full decimal text.
    EXPECT_EQ(store->stringForKey("u"), "18446744073709551615");
    EXPECT_EQ(store->stringForKey("r"), "1.5");
    ASSERT_TRUE(store->dataForKey("ZeltoDPI.lastDiagnostics.v1"));
    EXPECT_EQ(store->dataForKey("ZeltoDPI.lastDiagnostics.v1")->stringView(), "[{}]");
  }
}

}  // namespace
}  // namespace zelto::foundation
