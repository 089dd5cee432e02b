/*
 * Tests loadCurrentEntry, which picks one preferences store, reads the running flag, the strategy
 * name and the diagnostics from it, and stamps the entry with the host clock. The fixture installs
 * a fixed clock that counts its reads and can run a hook, while setGroup writes the information
 * dictionary whose group key decides between the app group suite and the standard store named by
 * the bundle identifier. Tables cover store choice, value types, counting the diagnostics JSON,
 * unreadable files and stores written by outside tools; the last tests check the clock is read
 * once, after all store reads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <optional>
#include <string>

#include "model/SharedStateReader.h"
#include "support/FoundationTestSupport.h"
#include "support/Process.h"

namespace zelto {
namespace {

using foundation::Data;
using foundation::Date;
using foundation::PropertyList;
using foundation::PropertyListFormat;
using testing::dictionary;

constexpr const char* kBundleId = "dev.zelto.ZeltoDPI.ZeltoWidget";
constexpr const char* kGroup = "group.dev.zelto.ZeltoDPI";

// Wraps text as a data value, the form the diagnostics key is stored in; some cases also use it to
// put data where text is expected.
PropertyList diagnostics(std::string_view json) {
  return PropertyList::data(Data::fromString(json));
}

// A store that reads as running, with the given name and one reachable service, so its entry is
// {true, name, 1, 1}.
PropertyList::Dictionary fullStore(const char* name) {
  return {{kRunningKey, PropertyList::boolean(true)},
          {kStrategyNameKey, PropertyList::string(name)},
          {kDiagnosticsKey, diagnostics(R"([{"status":"reachable"}])")}};
}

// The entry fields a case checks; the date is not listed because every entry must carry the
// fixture's fixed time.
struct Expected {
  bool isRunning;
  std::string strategyName;
  std::int64_t availableServices;
  std::int64_t checkedServices;
};

class SharedStateReaderTest : public testing::HostFixture {
 protected:
  // Installs a clock that returns one fixed time, counts its reads, and runs onClock_ first, so a
  // test can act at the moment the clock is read.
  SharedStateReaderTest() {
    foundation::HostServices services = foundation::hostServices();
    services.clock = [this] {
      ++clockReads_;
      if (onClock_) onClock_();
      return Date::fromTimeIntervalSince1970(1797117982.5);
    };
    foundation::setHostServices(services);
  }

  // The information dictionary with the group key set to `group`, or without it.
  void setGroup(std::optional<PropertyList> group) {
    PropertyList::Dictionary info{{"CFBundleIdentifier", PropertyList::string(kBundleId)}};
    // An absent group means no key at all, not an empty one.
    if (group) info.emplace(kAppGroupIdentifierKey, *group);
    writeInfo(dictionary(info));
  }

  void expectEntry(const Expected& expected) {
    const ZeltoWidgetEntry entry = loadCurrentEntry();
    EXPECT_EQ(entry.isRunning, expected.isRunning);
    EXPECT_EQ(entry.strategyName, expected.strategyName);
    EXPECT_EQ(entry.availableServices, expected.availableServices);
    EXPECT_EQ(entry.checkedServices, expected.checkedServices);
    EXPECT_EQ(entry.date, Date::fromTimeIntervalSince1970(1797117982.5));
  }

  int clockReads_ = 0;
  std::function<void()> onClock_;
};

// A text group key names the suite, and once the suite is chosen its contents are used even when
// it is empty or has no file, with no fall back to the standard store. A missing, non-text or data
// key, an empty name, the bundle's own identifier, the global domain or a path all fall back to
// the standard store. A trailing space is not trimmed, so that suite is read, found missing, and
// gives the defaults.
TEST_F(SharedStateReaderTest, ChoosesTheStoreOnce) {
  const struct {
    const char* name;
    std::optional<PropertyList> group;
    std::optional<PropertyList::Dictionary> suite;
    std::optional<PropertyList::Dictionary> standard;
    Expected expected;
  } kCases[] = {
      {"nothing anywhere",
       PropertyList::string(kGroup),
       std::nullopt,
       std::nullopt,
       {false, "ZeltoDPI", 0, 0}},
      {"suite holds the state",
       PropertyList::string(kGroup),
       fullStore("Suite"),
       fullStore("Standard"),
       {true, "Suite", 1, 1}},
      {"no group key reads the standard store",
       std::nullopt,
       fullStore("Suite"),
       fullStore("Standard"),
       {true, "Standard", 1, 1}},
      {"no group key and no standard store",
       std::nullopt,
       fullStore("Suite"),
       std::nullopt,
       {false, "ZeltoDPI", 0, 0}},
      {"group key not text",
       PropertyList::integer(1),
       fullStore("Suite"),
       fullStore("Standard"),
       {true, "Standard", 1, 1}},
      {"group key data",
       diagnostics(kGroup),
       fullStore("Suite"),
       fullStore("Standard"),
       {true, "Standard", 1, 1}},
      {"suite opens but is empty",
       PropertyList::string(kGroup),
       PropertyList::Dictionary{},
       fullStore("Standard"),
       {false, "ZeltoDPI", 0, 0}},
      {"suite has no file yet",
       PropertyList::string(kGroup),
       std::nullopt,
       fullStore("Standard"),
       {false, "ZeltoDPI", 0, 0}},
      {"empty suite name",
       PropertyList::string(""),
       std::nullopt,
       fullStore("Standard"),
       {true, "Standard", 1, 1}},
      {"own identifier as suite",
       PropertyList::string(kBundleId),
       std::nullopt,
       fullStore("Standard"),
       {true, "Standard", 1, 1}},
      {"global domain as suite",
       PropertyList::string("NSGlobalDomain"),
       std::nullopt,
       fullStore("Standard"),
       {true, "Standard", 1, 1}},
      {"path as suite",
       PropertyList::string("../Preferences/" + std::string(kGroup)),
       fullStore("Suite"),
       fullStore("Standard"),
       {true, "Standard", 1, 1}},
      {"suite name is not trimmed",
       PropertyList::string(std::string(kGroup) + " "),
       fullStore("Suite"),
       fullStore("Standard"),
       {false, "ZeltoDPI", 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty preferences folder, so files from earlier cases cannot leak
    // in.
    std::filesystem::remove_all(preferences());
    std::filesystem::create_directories(preferences());
    setGroup(c.group);
    if (c.suite) writeDomain(kGroup, dictionary(*c.suite));
    // The standard store is binary while the suite uses the default format, so both formats are
    // read in this table.
    if (c.standard) writeDomain(kBundleId, dictionary(*c.standard), PropertyListFormat::binary);
    expectEntry(c.expected);
  }
}

// Each value is read by its type. Running accepts true, the text YES and 1, but not data. The
// strategy name takes text, empty included, and numbers as their decimal text, even the largest
// unsigned one; data and arrays keep the default name. Diagnostics stored as text are ignored.
TEST_F(SharedStateReaderTest, ReadsTheStoredValues) {
  setGroup(PropertyList::string(kGroup));
  const struct {
    const char* name;
    PropertyList::Dictionary store;
    Expected expected;
  } kCases[] = {
      {"empty strategy name", {{kStrategyNameKey, PropertyList::string("")}}, {false, "", 0, 0}},
      {"not running", {{kRunningKey, PropertyList::boolean(false)}}, {false, "ZeltoDPI", 0, 0}},
      {"running as text", {{kRunningKey, PropertyList::string("YES")}}, {true, "ZeltoDPI", 0, 0}},
      {"running as number", {{kRunningKey, PropertyList::integer(1)}}, {true, "ZeltoDPI", 0, 0}},
      {"running as data", {{kRunningKey, diagnostics("1")}}, {false, "ZeltoDPI", 0, 0}},
      {"strategy as number", {{kStrategyNameKey, PropertyList::integer(5)}}, {false, "5", 0, 0}},
      {"strategy as a number from 2^63 up",
       {{kStrategyNameKey,
         PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max())}},
       {false, "18446744073709551615", 0, 0}},
      {"strategy as data", {{kStrategyNameKey, diagnostics("x")}}, {false, "ZeltoDPI", 0, 0}},
      {"strategy as array",
       {{kStrategyNameKey, PropertyList::array({})}},
       {false, "ZeltoDPI", 0, 0}},
      {"diagnostics as text",
       {{kDiagnosticsKey, PropertyList::string(R"([{"status":"reachable"}])")}},
       {false, "ZeltoDPI", 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    writeDomain(kGroup, dictionary(c.store));
    expectEntry(c.expected);
  }
}

// A name far longer than the card can show is cut when it is read, whole characters kept, so a
// huge one is never copied along the way.
TEST_F(SharedStateReaderTest, AHugeStrategyNameIsCutWhereItIsRead) {
  setGroup(PropertyList::string(kGroup));
  std::string name = "a";
  while (name.size() < 2 * kMaxStrategyNameBytes) name += "\xD0\x96";  // Ж, two bytes
  writeDomain(kGroup, dictionary({{kStrategyNameKey, PropertyList::string(name)}}),
              PropertyListFormat::binary);
  const auto entry = loadCurrentEntry();
  // The cut keeps kMaxStrategyNameBytes - 1 bytes, and they are the name's first bytes, unchanged.
  EXPECT_EQ(entry.strategyName.size(), kMaxStrategyNameBytes - 1);
  EXPECT_EQ(entry.strategyName, name.substr(0, kMaxStrategyNameBytes - 1));
}

// Checked is the number of array elements, and available counts those whose own status is exactly
// reachable or partial. A non-object element, a top level that is not an array, or input that
// cannot be parsed or is too deep gives 0 and 0. A trailing comma is accepted, a repeated key
// keeps its first value, and status members in nested values are ignored.
TEST_F(SharedStateReaderTest, CountsTheDiagnostics) {
  setGroup(PropertyList::string(kGroup));
  const struct {
    const char* name;
    std::string json;
    std::int64_t available;
    std::int64_t checked;
  } kCases[] = {
      {"empty array", "[]", 0, 0},
      {"one empty object", "[{}]", 0, 1},
      {"reachable, partial, other",
       R"([{"status":"reachable"},{"status":"partial"},{"status":"blocked"}])", 2, 3},
      {"duplicates all count", R"([{"status":"reachable"},{"status":"reachable"}])", 2, 2},
      {"letter case and spaces",
       R"([{"status":"Reachable"},{"status":"PARTIAL"},{"status":" reachable"},{"status":"partial "}])",
       0, 4},
      {"status of other types",
       R"([{"status":1},{"status":true},{"status":null},{"status":["reachable"]},{"status":{}}])",
       0, 5},
      {"key in other case", R"([{"Status":"reachable"},{"STATUS":"partial"}])", 0, 2},
      {"repeated status keeps the first",
       R"([{"status":"reachable","status":"blocked"},{"status":"blocked","status":"partial"}])", 1,
       2},
      {"escaped status", R"([{"st\u0061tus":"re\u0061chable"}])", 1, 1},
      {"further members change nothing",
       R"([{"name":"a","status":"partial","nested":{"status":"blocked"},"list":[1,null,{}]}])", 1,
       1},
      {"status in nested values before the service's own",
       R"([{"n":{"status":"reachable"},"l":[{"status":"partial"}],"status":"blocked"},)"
       R"({"n":{"status":"blocked"},"status":"partial","m":{"status":"partial"}}])",
       1, 2},
      {"null element", R"([{"status":"reachable"},null])", 0, 0},
      {"number element", R"([{"status":"reachable"},1])", 0, 0},
      {"string element", R"(["reachable",{"status":"reachable"}])", 0, 0},
      {"nested array element", R"([{"status":"reachable"},[{"status":"reachable"}]])", 0, 0},
      {"top-level object", R"({"status":"reachable"})", 0, 0},
      {"bare string", R"("reachable")", 0, 0},
      {"zero bytes", "", 0, 0},
      {"not JSON", "reachable", 0, 0},
      {"truncated", R"([{"status":"reachable"})", 0, 0},
      {"trailing comma", R"([{"status":"reachable"},])", 1, 1},
      {"utf-16", std::string("[\0{\0}\0]\0", 8), 0, 1},
      {"too deep", std::string(600, '[') + std::string(600, ']'), 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    writeDomain(kGroup, dictionary({{kDiagnosticsKey, diagnostics(c.json)}}),
                PropertyListFormat::binary);
    expectEntry({false, "ZeltoDPI", c.available, c.checked});
  }
}

// The suite file is broken in several ways: wrong content, a cut binary file, 50 000 nested
// arrays, a directory, a fifo with no writer, and a link to an endless device. Each must give the
// defaults, not the standard store, and must not block.
TEST_F(SharedStateReaderTest, UnreadableStoresFallBackWithoutHanging) {
  setGroup(PropertyList::string(kGroup));
  writeDomain(kBundleId, dictionary(fullStore("Standard")));
  const auto file = domainFile(kGroup);
  const struct {
    const char* name;
    std::function<void()> make;
  } kCases[] = {
      {"not a property list", [&] { testing::writeFile(file, "{\"a\": 1}"); }},
      {"truncated",
       [&] {
         const auto bytes = *foundation::PropertyListSerialization::dataWithPropertyList(
             dictionary(fullStore("Suite")), PropertyListFormat::binary);
         // Cuts the tail off a valid binary property list so that it cannot be parsed.
         testing::writeFile(file, bytes.substr(0, bytes.size() - 9));
       }},
      {"deeply nested",
       [&] {
         std::string text = "<plist><array>";
         for (int i = 0; i < 50000; ++i) text += "<array>";
         testing::writeFile(file, text);
       }},
      {"a directory", [&] { std::filesystem::create_directory(file); }},
      {"a fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"a symlink to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, directory or fifo before making the next one.
    std::filesystem::remove_all(file);
    c.make();
    // The suite still opens; its values are simply absent.
    expectEntry({false, "ZeltoDPI", 0, 0});
  }
}

// Stores written by the project's defaults tool, when it is built, and by Python's plistlib in XML
// and binary form must read back alike, with two of the three services available.
TEST_F(SharedStateReaderTest, ReadsStoresWrittenByOtherTools) {
  setGroup(PropertyList::string(kGroup));
  const std::string tool = std::string(ZELTO_BINARY_DIR) + "/bin/zelto-defaults";
  const std::string json = R"([{"status":"reachable"},{"status":"partial"},{"status":"down"}])";
  testing::writeFile(folder_.path() / "diag.json", json);
  // The tool part runs only when the tool was built; otherwise it is skipped silently.
  if (std::filesystem::exists(tool)) {
    SCOPED_TRACE("zelto-defaults");
    const auto write = [&](std::vector<std::string> value) {
      std::vector<std::string> args{tool, "--preferences", preferences().string(), "write", kGroup};
      args.insert(args.end(), value.begin(), value.end());
      const testing::Result result = testing::runProcess(args);
      EXPECT_EQ(result.status, 0) << result.err;
    };
    write({"qorvexVPNRunning", "-bool", "true"});
    write({"activeStrategyName", "-string", "Обход"});
    write({"ZeltoDPI.lastDiagnostics.v1", "-data-file", (folder_.path() / "diag.json").string()});
    expectEntry({true, "Обход", 2, 3});
  }
  // The Python part is skipped when plistlib cannot be imported; the tool part has already run by
  // then.
  if (testing::runProcess({"python3", "-c", "import plistlib"}).status != 0) {
    GTEST_SKIP() << "no python3";
  }
  for (const char* format : {"FMT_XML", "FMT_BINARY"}) {
    SCOPED_TRACE(format);
    const std::string script =
        "import plistlib,sys; open(sys.argv[1],\"wb\").write(plistlib.dumps({"
        "\"qorvexVPNRunning\": False, \"activeStrategyName\": \"Balanced\", "
        "\"ZeltoDPI.lastDiagnostics.v1\": open(sys.argv[2],\"rb\").read()}, fmt=plistlib." +
        std::string(format) + "))";
    const testing::Result written =
        testing::runProcess({"python3", "-c", script, domainFile(kGroup).string(),
                             (folder_.path() / "diag.json").string()});
    ASSERT_EQ(written.status, 0) << written.err;
    expectEntry({false, "Balanced", 2, 3});
  }
}

TEST_F(SharedStateReaderTest, ReadsTheClockOnceAfterAllReads) {
  setGroup(PropertyList::string(kGroup));
  writeDomain(kGroup, dictionary(fullStore("Before")));
  // The clock rewrites the store: an entry that read after it would show "After".
  onClock_ = [this] { writeDomain(kGroup, dictionary({})); };
  expectEntry({true, "Before", 1, 1});
  // Exactly one clock read for one load.
  EXPECT_EQ(clockReads_, 1);
}

// A scoped clock set by this test replaces the fixture's fixed one. Each load reads the store
// again and takes the current time, so the second entry carries the newer name and a later date.
TEST_F(SharedStateReaderTest, EachCallReadsAfreshWithItsOwnDate) {
  setGroup(PropertyList::string(kGroup));
  double now = 100;
  foundation::HostServices services = foundation::hostServices();
  services.clock = [&now] { return Date::fromTimeIntervalSince1970(now); };
  foundation::ScopedHostServices scoped(services);
  writeDomain(kGroup, dictionary(fullStore("First")));
  const ZeltoWidgetEntry first = loadCurrentEntry();
  now = 101;
  writeDomain(kGroup, dictionary(fullStore("Second")));
  const ZeltoWidgetEntry second = loadCurrentEntry();
  EXPECT_EQ(first.strategyName, "First");
  EXPECT_EQ(second.strategyName, "Second");
  EXPECT_LT(first.date, second.date);
}

}  // namespace
}  // namespace zelto
