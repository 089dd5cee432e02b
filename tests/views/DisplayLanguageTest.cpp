/*
 * Checks how the first entry of the store's preferred-language list picks the label language and
 * how often the labels look that language up. StoreFixture stands in for the store, and
 * setLanguages replaces the list between cases, so one fixture serves a whole table.
 */
#include <gtest/gtest.h>

#include "support/StoreFixture.h"
#include "views/DisplayLanguage.h"
#include "views/StatusContent.h"

namespace zelto {
namespace {

using testing::StoreFixture;

// A tag counts as Russian when its first two characters match "ru" in any letter case, so "rue-UA"
// passes. An empty list, an empty tag, a one-letter tag and a Russian tag in second place all
// fail.
TEST(PrefersRussian, OnlyTheFirstTagCountsAndOnlyItsFirstTwoLetters) {
  const struct {
    std::vector<std::string> languages;
    bool russian;
  } kCases[] = {
      {{}, false},
      {{"ru"}, true},
      {{"ru-RU"}, true},
      {{"ru_RU"}, true},
      {{"RU-ru"}, true},
      {{"Ru"}, true},
      {{"rue-UA"}, true},  // a prefix of the whole tag, not a parse of it
      {{"en-US", "ru-RU"}, false},
      {{"uk-UA"}, false},
      {{"be-BY"}, false},
      {{"r"}, false},
      {{""}, false},
      {{"\xC4\xB0ru"}, false},  // not ASCII: never lower-cases to "ru"
  };
  StoreFixture store;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.languages.empty() ? "(empty list)" : c.languages.front());
    store.setLanguages(c.languages);
    EXPECT_EQ(prefersRussian(), c.russian);
  }
}

TEST(Labels, BothLanguagesForBothStates) {
  const struct {
    const char* language;
    bool isRunning;
    const char* status;
    const char* action;
    const char* suffix;
  } kCases[] = {
      {"en", true, "Connected", "Disconnect", "services available"},
      {"en", false, "Disconnected", "Connect", "services available"},
      {"ru", true, "Подключено", "Отключить", "сервисов доступны"},
      {"ru", false, "Отключено", "Подключить", "сервисов доступны"},
  };
  StoreFixture store;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.language) + (c.isRunning ? " running" : " stopped"));
    store.setLanguages({c.language});
    EXPECT_EQ(statusTitle(c.isRunning), c.status);
    EXPECT_EQ(actionTitle(c.isRunning), c.action);
    EXPECT_EQ(servicesSuffix(), c.suffix);
    EXPECT_EQ(headerTitle(), "ZeltoDPI");
  }
}

// Status and action titles each ask once, and the services suffix adds a third query only when
// checked is at least 1. With 0 or -1 the count stays at 2. The header is the same in both
// languages and asks nothing.
TEST(Labels, TheLanguageIsAskedOncePerLabelChoice) {
  StoreFixture store;
  const struct {
    std::int64_t checked;
    int queries;
  } kCases[] = {{0, 2}, {-1, 2}, {1, 3}, {3, 3}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.checked);
    // The counter is cleared per case so counts from earlier entries do not add up.
    store.resetLanguageQueries();
    statusContent(ZeltoWidgetEntry{foundation::Date::now(), true, "Balanced", 0, c.checked});
    EXPECT_EQ(store.languageQueries(), c.queries);
  }
  store.resetLanguageQueries();
  headerTitle();
  EXPECT_EQ(store.languageQueries(), 0);
}

}  // namespace
}  // namespace zelto
