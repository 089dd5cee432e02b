/*
 * Tests Date printing, parsing, arithmetic and clock look-up, and Locale's reading of language
 * lists and the preferences folder. The `environment` helper turns a map into a GetEnv, so each
 * case can feed the functions an invented environment instead of the process's own. HostServices
 * installed through ScopedHostServices replace the clock and the language list only for the life
 * of that scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "host/foundation/Date.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/Locale.h"

namespace zelto::foundation {
namespace {

// Returns nullptr for unset names, as getenv does. The map is moved into the lambda, so each
// returned pointer lives as long as that GetEnv.
GetEnv environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> const char* {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : it->second.c_str();
  };
}

TEST(Date, PrintsUTCWithMilliseconds) {
  // Times are cut toward the earlier millisecond: -0.0004 prints as .999 of the second before the
  // epoch, not as 00:00:00.000. NaN prints as the epoch, and 1e300 is held at the last millisecond
  // of year 9999.
  const struct {
    double seconds;
    const char* expected;
  } kCases[] = {
      // Cut, never rounded: a time just before a second prints in that second.
      {1797117982.9996, "2026-12-12T23:26:22.999Z"},
      {-0.0004, "1969-12-31T23:59:59.999Z"},
      {0, "1970-01-01T00:00:00.000Z"},
      {1797117982.123, "2026-12-12T23:26:22.123Z"},
      {-0.001, "1969-12-31T23:59:59.999Z"},
      {951782400, "2000-02-29T00:00:00.000Z"},
      {std::numeric_limits<double>::quiet_NaN(), "1970-01-01T00:00:00.000Z"},
      {1e300, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Date::fromTimeIntervalSince1970(c.seconds).iso8601(), c.expected);
  }
}

TEST(Date, ReadsWhatItPrintsAndRefusesDaysThatDoNotExist) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } kCases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"2026-12-12T23:26:22.123Z", 1797117982.123},
      {"2026-12-12T23:26:22Z", 1797117982},
      {"2026-12-13T02:26:22.5+03:00", 1797117982.5},
      {"2026-12-12T20:56:22-02:30", 1797117982},
      {"2000-02-29T00:00:00Z", 951782400},
      {"0001-01-01T00:00:00Z", -62135596800},
      {"1900-02-29T00:00:00Z", std::nullopt},  // not a leap year
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"2026-12-12T24:00:00Z", std::nullopt},
      {"2026-12-12T23:60:00Z", std::nullopt},
      {"2026-12-12T23:59:60Z", std::nullopt},
      {"2026-12-12T23:26:22", std::nullopt},  // no zone
      {"2026-12-12T23:26:22.Z", std::nullopt},
      {"2026-12-12 23:26:22Z", std::nullopt},
      {"2026-12-12T23:26:22Zjunk", std::nullopt},
      {"2026-1-12T23:26:22Z", std::nullopt},
      {"+2026-12-12T23:26:22Z", std::nullopt},
      {"2026-12-12T23:26:22+3:00", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto date = Date::fromISO8601(c.text);
    // An ASSERT, so a case that unexpectedly parses to nothing stops before `*c.seconds` and
    // `date->` are used.
    ASSERT_EQ(date.has_value(), c.seconds.has_value());
    if (date) {
      EXPECT_NEAR(date->timeIntervalSince1970(), *c.seconds, 1e-6);
    }
  }
  const Date now = Date::fromTimeIntervalSince1970(1797117982.123);
  // Printing, parsing and printing again gives the same text, so the millisecond form loses
  // nothing on a round trip.
  EXPECT_EQ(Date::fromISO8601(now.iso8601())->iso8601(), now.iso8601());
}

TEST(Date, PrintsWholeSecondsForPropertyLists) {
  const struct {
    double seconds;
    const char* expected;
  } kCases[] = {
      {1797117982, "2026-12-12T23:26:22Z"},
      {1797117982.9996, "2026-12-12T23:26:22Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    // Whole seconds are also cut toward earlier time: -0.5 gives 23:59:59 of the day before, not
    // the epoch.
    EXPECT_EQ(Date::fromTimeIntervalSince1970(c.seconds).iso8601WholeSeconds(), c.expected);
  }
}

// The forms people type go through the same checks as written dates.
TEST(Date, ReadsTypedDatesWithTheSameChecks) {
  // A date alone means midnight UTC: 23:26:22 is 84382 seconds, and 1797117982 - 84382 =
  // 1797033600. "+0100" is one hour ahead, so 3600 is taken off. The space form needs a zone and
  // refuses "+01:00".
  const struct {
    const char* text;
    std::optional<double> seconds;
  } kCases[] = {
      {"2026-12-12", 1797033600},
      {"2026-12-12 23:26:22 +0000", 1797117982},
      {"2026-12-12 23:26:22 +0100", 1797114382},
      {"2026-12-12T23:26:22Z", 1797117982},
      {"2026-12-12T23:26:22.5+01:00", 1797114382.5},
      {"2028-02-29", 1835395200},
      {"2026-02-29", std::nullopt},
      {"2026-02-31", std::nullopt},
      {"2026-04-31 00:00:00 +0000", std::nullopt},
      {"2026-02-31T00:00:00Z", std::nullopt},
      {"2026-12-12 24:00:00 +0000", std::nullopt},
      {"2026-12-12 23:26:22 +01:00", std::nullopt},
      {"2026-12-12 23:26:22", std::nullopt},
      {"2026-12-12 ", std::nullopt},
      {"0000-01-01", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto date = Date::fromText(c.text);
    ASSERT_EQ(date.has_value(), c.seconds.has_value());
    if (date) {
      EXPECT_NEAR(date->timeIntervalSince1970(), *c.seconds, 1e-6);
    }
  }
}

TEST(Date, ArithmeticAndOrder) {
  const Date start = Date::fromTimeIntervalSince1970(100);
  EXPECT_EQ(start.addingTimeInterval(300).timeIntervalSince1970(), 400);
  EXPECT_LT(start, start.addingTimeInterval(0.001));
  EXPECT_EQ(start, Date::fromTimeIntervalSince1970(100));
  // Adding infinity gives the epoch, the same value a NaN time prints as.
  EXPECT_EQ(start.addingTimeInterval(std::numeric_limits<double>::infinity()),
            Date::fromTimeIntervalSince1970(0));
}

TEST(Date, NowReadsTheInstalledClock) {
  HostServices services;
  services.clock = [] { return Date::fromTimeIntervalSince1970(42); };
  {
    ScopedHostServices scoped(services);
    EXPECT_EQ(Date::now().timeIntervalSince1970(), 42);
  }
  // Once the scope ends, `now` reads the system clock again, which is well past 1.7e9 seconds.
  EXPECT_GT(Date::now().timeIntervalSince1970(), 1.7e9);
}

TEST(Locale, LanguagesFromTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  // LC_ALL is used before LC_MESSAGES, and LC_MESSAGES before LANG. An empty variable is skipped.
  // The codeset and modifier are dropped, and "_" becomes "-". C, POSIX and C.UTF-8 give no
  // languages. LANGUAGE is used only when a locale is set and is not C, and its empty entries are
  // skipped.
  const struct {
    const char* name;
    Env env;
    std::vector<std::string> expected;
  } kCases[] = {
      {"nothing", {}, {}},
      {"LANG", {{"LANG", "ru_RU.UTF-8"}}, {"ru-RU"}},
      {"modifier dropped", {{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {"bare language", {{"LANG", "ru"}}, {"ru"}},
      {"C", {{"LANG", "C"}}, {}},
      {"POSIX", {{"LANG", "POSIX"}}, {}},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}, {}},
      {"LC_MESSAGES over LANG",
       {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}},
       {"ru-RU"}},
      {"LC_ALL over both",
       {{"LANG", "en_US"}, {"LC_MESSAGES", "de_DE"}, {"LC_ALL", "ru_RU"}},
       {"ru-RU"}},
      {"empty LC_ALL is skipped", {{"LC_ALL", ""}, {"LANG", "de_DE"}}, {"de-DE"}},
      {"LANGUAGE list",
       {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ru_RU:en_US::de"}},
       {"ru-RU", "en-US", "de"}},
      {"LANGUAGE under C", {{"LANG", "C"}, {"LANGUAGE", "ru_RU"}}, {}},
      {"LANGUAGE without a locale", {{"LANGUAGE", "ru_RU"}}, {}},
      {"LANGUAGE of separators", {{"LANG", "en_US"}, {"LANGUAGE", "::"}}, {"en-US"}},
      {"LC_ALL C hides LANG", {{"LC_ALL", "C"}, {"LANG", "ru_RU"}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preferredLanguagesFromEnvironment(environment(c.env)), c.expected);
  }
}

TEST(Locale, LanguageListOverride) {
  // Items are trimmed of spaces, and empty items are dropped.
  EXPECT_EQ(parseLanguageList("ru-RU, en ,,de"), (std::vector<std::string>{"ru-RU", "en", "de"}));
  EXPECT_TRUE(parseLanguageList("").empty());
  EXPECT_TRUE(parseLanguageList(" , ").empty());
}

TEST(Locale, PreferredLanguagesUseTheInstalledOverride) {
  HostServices services;
  services.preferredLanguages = [] { return std::vector<std::string>{"ru-RU"}; };
  ScopedHostServices scoped(services);
  EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"ru-RU"});
}

TEST(Locale, PreferencesDirectory) {
  using Env = std::map<std::string, std::string>;
  // ZELTO_PREFERENCES is used whole. An absolute XDG_CONFIG_HOME comes next, then HOME/.config. A
  // relative value of either is ignored.
  const struct {
    const char* name;
    Env env;
    const char* expected;
  } kCases[] = {
      {"home", {{"HOME", "/home/u"}}, "/home/u/.config/zelto/Preferences"},
      {"xdg", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/zelto/Preferences"},
      {"relative xdg ignored",
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}},
       "/home/u/.config/zelto/Preferences"},
      {"override", {{"HOME", "/home/u"}, {"ZELTO_PREFERENCES", "/p"}}, "/p"},
      {"relative home ignored", {{"HOME", "u"}, {"XDG_CONFIG_HOME", "cfg"}}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto folder = preferencesDirectoryFromEnvironment(environment(c.env));
    if (c.expected) {
      EXPECT_EQ(folder, c.expected);
    } else {
      EXPECT_TRUE(folder.is_absolute()) << folder;  // the account's home, from the system
    }
  }
}

TEST(Locale, OnlyLettersDigitsAndDashesMakeALanguageTag) {
  const struct {
    const char* tag;
    bool accepted;
  } kCases[] = {
      {"ru-RU", true}, {"en", true},       {"zh_Hant_TW", true}, {"de-1996", true},
      {"", false},     {"../evil", false}, {"ru/RU", false},     {"ru RU", false},
      {".", false},    {"ru\nx", false},   {"é", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tag);
    // Underscores are accepted as well (zh_Hant_TW). Slashes, dots, spaces, control characters and
    // non-ASCII letters are refused.
    EXPECT_EQ(isLanguageTag(c.tag), c.accepted);
  }
  // A refused LANGUAGE entry is dropped and the rest of the list kept. A refused LANG leaves no
  // language at all.
  EXPECT_EQ(preferredLanguagesFromEnvironment(
                environment({{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", "../evil:de"}})),
            std::vector<std::string>{"de"});
  EXPECT_EQ(preferredLanguagesFromEnvironment(environment({{"LANG", "ru/RU.UTF-8"}})),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace zelto::foundation
