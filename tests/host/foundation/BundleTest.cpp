/*
 * Checks how Bundle reads a bundle folder, using the folder, Info.plist writer and host services
 * that HostFixture supplies. Info.plist may be XML or binary, and a file that cannot be used reads
 * as an empty dictionary. The main bundle follows whatever bundle path the installed HostServices
 * give. While a ScopedMainBundle is held, Info.plist is read once; otherwise each call to
 * Bundle::mainBundle() reads it afresh. Localizable.strings tables are looked up through .lproj
 * folders in the order of the given language list.
 */
#include <gtest/gtest.h>

#include "host/foundation/Bundle.h"
#include "support/FoundationTestSupport.h"

namespace zelto::foundation {
namespace {

using testing::dictionary;
using testing::writeFile;
using testing::writePropertyList;

class BundleTest : public testing::HostFixture {};

TEST_F(BundleTest, ReadsInfoPlistInBothFormats) {
  // Both passes write the same Info.plist path, so the second pass only succeeds if mainBundle
  // reads the file again instead of keeping the first result.
  for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    SCOPED_TRACE(format == PropertyListFormat::xml ? "xml" : "binary");
    writePropertyList(bundlePath() / "Info.plist",
                      dictionary({{"CFBundleIdentifier", PropertyList::string("dev.example.W")},
                                  {"Count", PropertyList::integer(3)}}),
                      format);
    const Bundle bundle = Bundle::mainBundle();
    EXPECT_EQ(bundle.bundlePath(), bundlePath());
    EXPECT_EQ(bundle.bundleIdentifier(), "dev.example.W");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Count"), PropertyList::integer(3));
    // A key that is absent gives an empty result, not an error.
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("Missing"));
  }
}

TEST_F(BundleTest, UnusableInfoPlistGivesAnEmptyDictionary) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  } kCases[] = {
      {"missing", [](const auto&) {}},
      {"not a property list", [](const auto& p) { writeFile(p, "garbage"); }},
      {"an array", [](const auto& p) { writePropertyList(p, PropertyList::array({})); }},
      {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto info = bundlePath() / "Info.plist";
    // Clears whatever the previous case left, such as a directory or a garbage file, so each case
    // starts from a missing Info.plist.
    std::filesystem::remove_all(info);
    c.make(info);
    const Bundle bundle = Bundle::mainBundle();
    // Even an unusable file must leave infoDictionary holding a dictionary, because the test
    // dereferences dictionaryValue() without checking it.
    EXPECT_TRUE(bundle.infoDictionary().dictionaryValue()->empty());
    EXPECT_FALSE(bundle.bundleIdentifier());
  }
}

TEST_F(BundleTest, IdentifierMustBeText) {
  // The identifier is an integer, so the bundle reports no identifier rather than converting it to
  // text.
  writeInfo(dictionary({{"CFBundleIdentifier", PropertyList::integer(7)}}));
  EXPECT_FALSE(Bundle::mainBundle().bundleIdentifier());
}

TEST_F(BundleTest, BundleWithPathNeedsAFolder) {
  // Only an existing folder gives a bundle; a missing path and a regular file both give none.
  EXPECT_TRUE(Bundle::bundleWithPath(bundlePath()));
  EXPECT_FALSE(Bundle::bundleWithPath(bundlePath() / "nowhere"));
  writeFile(bundlePath() / "file", "x");
  EXPECT_FALSE(Bundle::bundleWithPath(bundlePath() / "file"));
}

TEST_F(BundleTest, MainBundleFollowsTheInstalledPath) {
  // `before` is taken under the fixture's services and keeps its own path after other services are
  // installed.
  const Bundle before = Bundle::mainBundle();
  HostServices other = hostServices();
  other.bundlePath = folder_.path() / "Other.appex";
  ScopedHostServices scoped(other);
  EXPECT_EQ(Bundle::mainBundle().bundlePath(), folder_.path() / "Other.appex");
  EXPECT_NE(before.bundlePath(), Bundle::mainBundle().bundlePath());
}

// A request reads Info.plist once: while the host holds the bundle, a changed file is not read
// again; a scope for another path, or no scope, reads afresh.
TEST_F(BundleTest, AHeldMainBundleIsReadOnce) {
  writeInfo(dictionary({{"CFBundleIdentifier", PropertyList::string("first")}}));
  {
    // Info.plist is read here, so the later rewrite to "second" is not seen while `held` lives.
    const ScopedMainBundle held;
    writeInfo(dictionary({{"CFBundleIdentifier", PropertyList::string("second")}}));
    EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "first");
    {
      HostServices other = hostServices();
      other.bundlePath = folder_.path() / "Other.appex";
      ScopedHostServices scoped(other);
      EXPECT_EQ(Bundle::mainBundle().bundlePath(), folder_.path() / "Other.appex");
      // Nothing was written under Other.appex, so this is a fresh read that finds no identifier,
      // even with `held` still alive.
      EXPECT_FALSE(Bundle::mainBundle().bundleIdentifier());
    }
    EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "first");
  }
  // With `held` gone, mainBundle reads the file again and sees "second".
  EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "second");
}

// A string table is read at its first look-up and kept with the bundle and its copies.
TEST_F(BundleTest, AStringTableIsReadOncePerBundle) {
  const auto file = bundlePath() / "en.lproj" / "Localizable.strings";
  writePropertyList(file, dictionary({{"Connect", PropertyList::string("one")}}));
  const Bundle bundle = Bundle::mainBundle();
  const Bundle copy = bundle;
  EXPECT_EQ(bundle.localizedStringForKey("Connect", "", {"en"}), "one");
  writePropertyList(file, dictionary({{"Connect", PropertyList::string("two")}}));
  EXPECT_EQ(copy.localizedStringForKey("Connect", "", {"en"}), "one");
  // A new main bundle has no table yet, so it reads the rewritten file and answers "two".
  EXPECT_EQ(Bundle::mainBundle().localizedStringForKey("Connect", "", {"en"}), "two");
}

TEST_F(BundleTest, LocalizedStringsFollowTheLanguageOrder) {
  writeInfo(dictionary({{"CFBundleDevelopmentRegion", PropertyList::string("en")}}));
  auto table = [&](const char* folder, PropertyList::Dictionary entries) {
    writePropertyList(bundlePath() / folder / "Localizable.strings", dictionary(entries),
                      PropertyListFormat::binary);
  };
  table("ru_RU.lproj", {{"Connect", PropertyList::string("Подключить (RU)")}});
  table("ru.lproj", {{"Connect", PropertyList::string("Подключить")},
                     {"Only", PropertyList::string("ru only")}});
  table("de.lproj", {{"Connect", PropertyList::string("Verbinden")}});
  table("Base.lproj", {{"Base", PropertyList::string("from base")}});
  table("en.lproj", {{"Region", PropertyList::string("from en")}});
  // Old-style text, not a property list, so "fr" finds no usable table.
  writeFile(bundlePath() / "fr.lproj" / "Localizable.strings", "\"Connect\" = \"old style\";");
  // Beside the bundle, reachable only by a tag that is a path.
  writePropertyList(bundlePath() / ".." / "evil.lproj" / "Localizable.strings",
                    dictionary({{"Connect", PropertyList::string("outside")}}),
                    PropertyListFormat::binary);
  const Bundle bundle = Bundle::mainBundle();
  const struct {
    std::vector<std::string> languages;
    const char* key;
    std::optional<std::string> expected;
  } kCases[] = {
      {{"ru-RU"}, "Connect", "Подключить (RU)"},
      {{"ru"}, "Connect", "Подключить"},
      {{"ru-UA"}, "Connect", "Подключить"},
      {{"ja", "de"}, "Connect", "Verbinden"},
      {{"ru-RU"}, "Only", std::nullopt},  // the first table found is the language's table
      {{"ru-RU"}, "Base", "from base"},
      {{"ja"}, "Region", "from en"},
      {{}, "Base", "from base"},
      {{"fr"}, "Connect", std::nullopt},
      {{"de"}, "Missing", std::nullopt},
      {{"../evil"}, "Connect", std::nullopt},
      {{"../evil", "de"}, "Connect", "Verbinden"},
  };
  // "ru-RU" finds ru_RU.lproj, and "ru-UA" falls back to ru.lproj. The first table found answers
  // alone, so "Only" is missed under ru-RU. "Base" comes from Base.lproj, and "Region" comes from
  // en.lproj through CFBundleDevelopmentRegion. "../evil" is refused as a tag and skipped.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    SCOPED_TRACE(c.languages.empty() ? "" : c.languages[0]);
    EXPECT_EQ(bundle.localizedStringForKey(c.key, "", c.languages), c.expected);
  }
  // No table named Other exists in de.lproj, so the look-up gives nothing.
  EXPECT_FALSE(bundle.localizedStringForKey("Connect", "Other", {"de"}));
}

}  // namespace
}  // namespace zelto::foundation
