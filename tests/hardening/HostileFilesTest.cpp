// Hostile files in place of the store, the diagnostics document and Info.plist: each ends in
// the documented fallback, without a crash, a hang or a large allocation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "hardening/HostileInput.h"
#include "host/foundation/JSONSerialization.h"
#include "host/foundation/PropertyListSerialization.h"
#include "host/foundation/UserDefaults.h"
#include "model/SharedStateReader.h"
#include "support/FoundationTestSupport.h"

namespace zelto {
namespace {

using foundation::Data;
using foundation::JSONSerialization;
using foundation::PropertyList;
using foundation::PropertyListSerialization;
using testing::BinaryPlistBuilder;
using testing::dictionary;

constexpr const char* kBundleId = "dev.zelto.hardening.ZeltoWidget";
constexpr const char* kGroup = "group.dev.zelto.hardening";

struct State {
  bool isRunning;
  std::string strategyName;
  std::int64_t availableServices;
  std::int64_t checkedServices;
};

// What an empty or unreadable suite gives.
const State kDefaults{false, "ZeltoDPI", 0, 0};
// What the standard store holds, so that falling back to it shows.
const State kStandard{true, "Standard", 1, 1};
// What the suite holds until a test replaces its file.
const State kSuite{true, "Suite", 2, 3};

void expectState(const ZeltoWidgetEntry& entry, const State& expected) {
  EXPECT_EQ(entry.isRunning, expected.isRunning);
  EXPECT_EQ(entry.strategyName, expected.strategyName);
  EXPECT_EQ(entry.availableServices, expected.availableServices);
  EXPECT_EQ(entry.checkedServices, expected.checkedServices);
}

class HostileFiles : public testing::HostFixture {
 protected:
  HostileFiles() {
    restoreInfo();
    writeDomain(kBundleId,
                dictionary({{kRunningKey, PropertyList::boolean(true)},
                            {kStrategyNameKey, PropertyList::string("Standard")},
                            {kDiagnosticsKey,
                             PropertyList::data(Data::fromString(R"([{"status":"partial"}])"))}}));
    writeDomain(kGroup,
                dictionary({{kRunningKey, PropertyList::boolean(true)},
                            {kStrategyNameKey, PropertyList::string("Suite")},
                            {kDiagnosticsKey,
                             PropertyList::data(Data::fromString(
                                 R"([{"status":"reachable"},{"status":"partial"},{}])"))}}));
  }

  void restoreInfo() {
    writeInfo(dictionary({{"CFBundleIdentifier", PropertyList::string(kBundleId)},
                          {kAppGroupIdentifierKey, PropertyList::string(kGroup)}}));
  }
  std::filesystem::path suiteFile() const { return domainFile(kGroup); }
  std::filesystem::path infoFile() const { return bundlePath() / "Info.plist"; }
};

TEST_F(HostileFiles, JsonNestedAMillionLevelsDeepCountsNothing) {
  constexpr std::size_t kLevels = 1'000'000;
  const struct {
    const char* name;
    std::string json;
  } kCases[] = {
      {"open arrays", testing::repeated("[", kLevels)},
      {"closed arrays", testing::repeated("[", kLevels) + testing::repeated("]", kLevels)},
      {"open objects", testing::repeated(R"({"a":)", kLevels)},
      {"closed objects",
       testing::repeated(R"({"a":)", kLevels) + "1" + testing::repeated("}", kLevels)},
      {"array of deep objects",
       std::string("[").append(testing::repeated(R"({"status":)", kLevels))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(JSONSerialization::JSONObjectWithData(Data::fromString(c.json)));
    writeDomain(kGroup,
                dictionary({{kRunningKey, PropertyList::boolean(true)},
                            {kStrategyNameKey, PropertyList::string("Deep")},
                            {kDiagnosticsKey, PropertyList::data(Data(c.json))}}),
                foundation::PropertyListFormat::binary);
    expectState(loadCurrentEntry(), {true, "Deep", 0, 0});
  }
}

TEST_F(HostileFiles, DeeplyNestedPropertyListsReadAsAnEmptySuite) {
  constexpr std::size_t kLevels = 1'000'000;
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"XML, open", testing::xmlDictionaryWith(kRunningKey, testing::repeated("<array>", kLevels))},
      {"XML, closed",
       testing::xmlDictionaryWith(kRunningKey, testing::repeated("<array>", kLevels) +
                                                   testing::repeated("</array>", kLevels))},
      {"XML, dictionaries",
       testing::xmlDictionaryWith(kRunningKey, testing::repeated("<dict><key>k</key>", kLevels))},
      {"binary, 100 000 levels", testing::deepBinaryStore(kRunningKey, 100'000)},
      {"binary, 1 000 000 levels", testing::deepBinaryStore(kRunningKey, kLevels)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(c.bytes, &error));
    EXPECT_FALSE(error.empty());
    testing::writeFile(suiteFile(), c.bytes);
    expectState(loadCurrentEntry(), kDefaults);
  }
}

// Markup that once hid nesting from a scan ahead of a recursive parser: a "<!--" inside the
// DOCTYPE, and closing tags inside a comment.
TEST_F(HostileFiles, NestingHiddenBehindACommentIsStillBounded) {
  const struct {
    const char* name;
    std::string prolog;
    std::string tail;
  } kCases[] = {
      {"comment opened inside the DOCTYPE", "<!DOCTYPE plist <!-- >", "-->"},
      {"closes inside a comment", "<!-- " + testing::repeated("</array>", 1'000'000) + " -->", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing::xmlDictionaryWith(
        kRunningKey, testing::repeated("<array>", 1'000'000) + c.tail, c.prolog);
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(bytes));
    testing::writeFile(suiteFile(), bytes);
    expectState(loadCurrentEntry(), kDefaults);
  }
}

// Only one DOCTYPE is allowed, so a prolog of hundreds of thousands of them is refused at the
// second one instead of being scanned to the end of the file for each.
TEST_F(HostileFiles, RepeatedDoctypesReadAsAnEmptySuite) {
  const std::string bytes = testing::xmlDictionaryWith(kRunningKey, "<true/>",
                                                       testing::repeated("<!DOCTYPE x>", 400'000));
  std::string error;
  EXPECT_FALSE(PropertyListSerialization::propertyListWithData(bytes, &error));
  EXPECT_FALSE(error.empty());
  testing::writeFile(suiteFile(), bytes);
  expectState(loadCurrentEntry(), kDefaults);
}

// 64 KiB of text referred to 65 536 times would ask for 4 GiB if each reference copied it.
TEST_F(HostileFiles, ASharedStringIsNotCopiedForEveryReference) {
  BinaryPlistBuilder b;
  const auto key = b.string(kStrategyNameKey);
  const auto text = b.string(std::string(64 * 1024, 'x'));
  const auto list = b.array(std::vector<BinaryPlistBuilder::Ref>(64 * 1024, text));
  const std::string bytes = b.build(b.dictionary({{key, list}}));
  const auto before = testing::peakResidentBytes();
  testing::writeFile(suiteFile(), bytes);
  loadCurrentEntry();
  EXPECT_LT(testing::peakResidentBytes() - before, std::uint64_t{256} << 20);
}

// Many small values cost far more in memory than in the file: a few bytes of "<true/>" or a
// four-byte reference each. Past the bound on values a file reads as empty, in bounded memory.
TEST_F(HostileFiles, TooManyValuesReadAsAnEmptySuiteInBoundedMemory) {
  constexpr std::size_t kValues = (std::size_t{1} << 20) + 1;
  BinaryPlistBuilder b;
  const auto key = b.string(kRunningKey);
  const auto yes = b.boolean(true);
  const auto list = b.array(std::vector<BinaryPlistBuilder::Ref>(kValues, yes));
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"XML", testing::xmlDictionaryWith(
                  kRunningKey, "<array>" + testing::repeated("<true/>", kValues) + "</array>")},
      {"binary", b.build(b.dictionary({{key, list}}))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(c.bytes, &error));
    EXPECT_NE(error.find("too many values"), std::string::npos) << error;
    testing::writeFile(suiteFile(), c.bytes);
    const auto before = testing::peakResidentBytes();
    expectState(loadCurrentEntry(), kDefaults);
    EXPECT_LT(testing::peakResidentBytes() - before, std::uint64_t{160} << 20);
  }
  // A store with exactly as many values as the bound allows (the array, its members and the
  // flag) is still read.
  const std::string fits = testing::xmlDictionaryWith(
      "other", "<array>" + testing::repeated("<true/>", kValues - 3) + "</array><key>" +
                   std::string(kRunningKey) + "</key><true/>");
  testing::writeFile(suiteFile(), fits);
  EXPECT_TRUE(loadCurrentEntry().isRunning);
}

// A sparse file reads as zeros at once, so only a size check before the read keeps a huge store
// from being loaded.
TEST_F(HostileFiles, HugeFilesAreRefusedWithoutBeingLoaded) {
  const struct {
    const char* name;
    bool info;
    off_t size;
    State expected;
  } kCases[] = {
      {"store of 1 GiB", false, off_t{1} << 30, kDefaults},
      {"store of 4 GiB", false, off_t{4} << 30, kDefaults},
      {"Info.plist of 1 GiB", true, off_t{1} << 30, kDefaults},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    restoreInfo();
    ASSERT_TRUE(testing::makeSparseFile(c.info ? infoFile() : suiteFile(), c.size));
    const auto before = testing::peakResidentBytes();
    expectState(loadCurrentEntry(), c.expected);
    EXPECT_LT(testing::peakResidentBytes() - before, std::uint64_t{64} << 20);
    std::filesystem::remove(c.info ? infoFile() : suiteFile());
  }
}

TEST_F(HostileFiles, SpecialFilesInPlaceOfTheStoreOrInfoDoNotBlock) {
  enum class Kind { fifo, directory, deviceLink, loop, dangling };
  const struct {
    const char* name;
    Kind kind;
    bool info;
    State expected;
  } kCases[] = {
      {"FIFO as the store", Kind::fifo, false, kDefaults},
      {"directory as the store", Kind::directory, false, kDefaults},
      {"/dev/zero behind a link as the store", Kind::deviceLink, false, kDefaults},
      {"link loop as the store", Kind::loop, false, kDefaults},
      {"dangling link as the store", Kind::dangling, false, kDefaults},
      {"FIFO as Info.plist", Kind::fifo, true, kDefaults},
      {"directory as Info.plist", Kind::directory, true, kDefaults},
      {"/dev/zero behind a link as Info.plist", Kind::deviceLink, true, kDefaults},
  };
  // Without Info.plist there is no bundle identifier, so no suite and an empty standard store.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto path = c.info ? infoFile() : suiteFile();
    std::filesystem::remove_all(path);
    switch (c.kind) {
      case Kind::fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        break;
      case Kind::directory:
        std::filesystem::create_directory(path);
        break;
      case Kind::deviceLink:
        std::filesystem::create_symlink("/dev/zero", path);
        break;
      case Kind::loop:
        std::filesystem::create_symlink(path.filename(), path);
        break;
      case Kind::dangling:
        std::filesystem::create_symlink("nowhere.plist", path);
        break;
    }
    expectState(loadCurrentEntry(), c.expected);
    EXPECT_TRUE(std::filesystem::symlink_status(path).type() !=
                std::filesystem::file_type::not_found);
    std::filesystem::remove_all(path);
    if (c.info) restoreInfo();
  }
}

TEST_F(HostileFiles, SuiteNamesThatLeaveThePreferencesFolderAreRefused) {
  // Decoys where each name would lead if it were joined to the folder as it is.
  const auto decoy = dictionary({{kRunningKey, PropertyList::boolean(false)},
                                 {kStrategyNameKey, PropertyList::string("Decoy")}});
  testing::writePropertyList(folder_.path() / "x.plist", decoy);
  testing::writePropertyList(preferences() / "c" / "d.plist", decoy);
  testing::writePropertyList(preferences() / "a", decoy);
  testing::writePropertyList(preferences() / "..plist", decoy);
  testing::writePropertyList(preferences() / "...plist", decoy);
  testing::writePropertyList(preferences() / ".plist", decoy);
  testing::writePropertyList(preferences() / "NSGlobalDomain.plist", decoy);
  const auto before = testing::listTree(folder_.path());

  const std::string kNames[] = {
      "../x", "/etc/passwd",    "c/d",     ".",  "..", std::string("a\0b", 3), std::string("\0", 1),
      "",     "NSGlobalDomain", kBundleId, "a/", "/",
  };
  for (const auto& name : kNames) {
    SCOPED_TRACE("suite name '" + name + "'");
    EXPECT_FALSE(foundation::UserDefaults::initWithSuiteName(name));
    // Written in binary, by hand, so that a NUL in the name survives.
    BinaryPlistBuilder b;
    const auto info = b.dictionary({{b.string("CFBundleIdentifier"), b.string(kBundleId)},
                                    {b.string(kAppGroupIdentifierKey), b.string(name)}});
    testing::writeFile(infoFile(), b.build(info));
    expectState(loadCurrentEntry(), kStandard);
  }
  testing::writeFile(infoFile(), "");
  std::filesystem::remove(infoFile());
  auto after = testing::listTree(folder_.path());
  after.insert(infoFile());
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace zelto
