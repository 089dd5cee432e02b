/*
 * Tests the widget's timeline provider against a preference store written through StoreFixture.
 * The placeholder is a fixed sample that ignores the store, while snapshots and timelines read the
 * store afresh on each call. SteppingClock, installed with store.setClock, counts its readings, so
 * the tests can check how many times the provider asks for the time. The timeline test checks that
 * the entry's date comes from the first reading and the reload date from the second reading plus
 * 300 seconds. The relevance tests check that ZeltoWidgetProvider passes on the host default and
 * that StaticConfiguration passes on a provider's own answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/widgetkit/WidgetConfiguration.h"
#include "provider/ZeltoWidgetProvider.h"
#include "support/StoreFixture.h"
#include "views/ZeltoWidgetView.h"

namespace zelto {
namespace {

using testing::PlistValue;
using testing::StoreFixture;
using widgetkit::Timeline;
using widgetkit::TimelineProviderContext;
using widgetkit::TimelineReloadPolicy;

// A clock that counts its readings and advances a second at each one.
struct SteppingClock {
  double start = 1'800'000'000.0;
  // The counter sits behind a shared_ptr, so every copy of the clock, including one handed to
  // setClock, counts into the same integer the test reads afterwards.
  std::shared_ptr<int> readings = std::make_shared<int>(0);
  foundation::Date operator()() const {
    // The post-increment returns start at the first reading and start + 1 at the second, so each
    // later reading is one second further on.
    return foundation::Date::fromTimeIntervalSince1970(start + (*readings)++);
  }
};

// The tests expect this state to read as stopped, strategy "Fast", with 0 of 1 checked services
// available, since the diagnostics hold a single entry whose status is "down".
void writeStoppedState(StoreFixture& store) {
  store.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(false)},
                    {"activeStrategyName", PlistValue::string("Fast")},
                    {"ZeltoDPI.lastDiagnostics.v1", PlistValue::data(R"([{"status":"down"}])")}});
}

TEST(ZeltoWidgetProvider, PlaceholderIsTheFixedSampleWhateverTheStoreHolds) {
  StoreFixture store;
  writeStoppedState(store);
  SteppingClock clock;
  store.setClock(clock);
  // The store says stopped and "Fast", yet the expectations below are running, "Balanced" and 2/2,
  // which shows the placeholder never reads the store.
  const ZeltoWidgetEntry entry = ZeltoWidgetProvider{}.placeholder(TimelineProviderContext{});
  EXPECT_TRUE(entry.isRunning);
  EXPECT_EQ(entry.strategyName, "Balanced");
  EXPECT_EQ(entry.availableServices, 2);
  EXPECT_EQ(entry.checkedServices, 2);
  EXPECT_EQ(entry.date, foundation::Date::fromTimeIntervalSince1970(clock.start));
  // The placeholder reads the clock exactly once, so its date equals clock.start.
  EXPECT_EQ(*clock.readings, 1);
}

TEST(ZeltoWidgetProvider, SnapshotIsTheLiveEntryForEveryContext) {
  StoreFixture store;
  writeStoppedState(store);
  // The contexts differ in widget family, in the boolean flag and in size, and every one must
  // produce the same live entry.
  const TimelineProviderContext contexts[] = {
      {widgetkit::WidgetFamily::systemSmall, false, {170, 170}},
      {widgetkit::WidgetFamily::systemSmall, true, {170, 170}},
      {widgetkit::WidgetFamily::systemMedium, false, {364, 170}},
  };
  for (const auto& context : contexts) {
    int calls = 0;
    std::optional<ZeltoWidgetEntry> got;
    ZeltoWidgetProvider{}.getSnapshot(context, [&](ZeltoWidgetEntry entry) {
      ++calls;
      got.emplace(entry);
    });
    // This is an ASSERT rather than an EXPECT, so got-> below is never dereferenced while got is
    // empty.
    ASSERT_EQ(calls, 1);  // called once, before getSnapshot returned
    EXPECT_FALSE(got->isRunning);
    EXPECT_EQ(got->strategyName, "Fast");
    EXPECT_EQ(got->availableServices, 0);
    EXPECT_EQ(got->checkedServices, 1);
  }
}

TEST(ZeltoWidgetProvider, TimelineHoldsOneEntryAndReloadsFromASecondClockReading) {
  StoreFixture store;
  writeStoppedState(store);
  SteppingClock clock;
  store.setClock(clock);
  int calls = 0;
  std::optional<Timeline<ZeltoWidgetEntry>> got;
  ZeltoWidgetProvider{}.getTimeline(TimelineProviderContext{},
                                    [&](Timeline<ZeltoWidgetEntry> timeline) {
                                      ++calls;
                                      got.emplace(std::move(timeline));
                                    });
  ASSERT_EQ(calls, 1);
  ASSERT_EQ(got->entries.size(), 1u);
  EXPECT_EQ(got->entries[0].strategyName, "Fast");
  // First reading: the entry's date; second: the base of the reload date.
  EXPECT_EQ(got->entries[0].date, foundation::Date::fromTimeIntervalSince1970(clock.start));
  ASSERT_EQ(got->policy.kind(), TimelineReloadPolicy::Kind::after);
  // The second reading is start + 1, and the reload falls 300 seconds after it: start + 301.
  EXPECT_EQ(*got->policy.date(),
            foundation::Date::fromTimeIntervalSince1970(clock.start + 1 + 300));
  // Exactly two readings are taken, one for the entry and one for the reload policy.
  EXPECT_EQ(*clock.readings, 2);
}

TEST(ZeltoWidgetProvider, EachTimelineReadsTheStoreAfresh) {
  StoreFixture store;
  writeStoppedState(store);
  std::vector<ZeltoWidgetEntry> entries;
  const auto collect = [&](Timeline<ZeltoWidgetEntry> timeline) {
    // front() is enough here because each timeline holds a single entry, as the test above checks.
    entries.push_back(timeline.entries.front());
  };
  ZeltoWidgetProvider{}.getTimeline(TimelineProviderContext{}, collect);
  // This write lists no diagnostics key, and the test expects the second entry to report zero
  // checked services.
  store.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(true)},
                    {"activeStrategyName", PlistValue::string("Stealth")}});
  ZeltoWidgetProvider{}.getTimeline(TimelineProviderContext{}, collect);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[0].isRunning);
  EXPECT_TRUE(entries[1].isRunning);
  EXPECT_EQ(entries[1].strategyName, "Stealth");
  EXPECT_EQ(entries[1].checkedServices, 0);
}

TEST(ZeltoWidgetProvider, RelevanceIsTheHostDefault) {
  std::optional<widgetkit::WidgetRelevance<widgetkit::WidgetRelevanceAttributeEmpty>> ours, host;
  // The value captured by the completion is compared with the one the host default produces.
  ZeltoWidgetProvider{}.relevance([&](auto value) { ours = value; });
  widgetkit::defaultProviderRelevance([&](auto value) { host = value; });
  ASSERT_TRUE(ours && host);
  EXPECT_EQ(*ours, *host);

  const ZeltoWidgetEntry entry{foundation::Date::now(), false, "", 0, 0};
  // A plain entry carries no relevance of its own.
  EXPECT_EQ(widgetkit::relevance(entry), std::nullopt);
}

// A provider with relevance of its own: the host passes its answer on unchanged.
struct RelevantProvider : ZeltoWidgetProvider {
  void relevance(const std::function<
                 void(widgetkit::WidgetRelevance<widgetkit::WidgetRelevanceAttributeEmpty>)>&
                     completion) const {
    // Answers with a relevance built from two default attributes, which the configuration test
    // expects to see as two "{}" strings.
    completion({{{}, {}}});
  }
};

// StaticConfiguration wraps each provider, and getRelevance hands back an AnyRelevance with one
// string for each attribute: 0 for ZeltoWidgetProvider and 2 for RelevantProvider.
TEST(WidgetConfiguration, RelevanceIsTheProvidersAnswer) {
  const auto content = [](const ZeltoWidgetEntry& entry) { return ZeltoWidgetView{entry}; };
  const struct {
    const char* name;
    widgetkit::WidgetConfiguration widget;
    size_t attributes;
  } kCases[] = {
      {"the widget's own provider",
       widgetkit::StaticConfiguration("k", ZeltoWidgetProvider{}, content), 0},
      {"a provider with attributes",
       widgetkit::StaticConfiguration("k", RelevantProvider{}, content), 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<widgetkit::AnyRelevance> answer;
    c.widget.getRelevance([&](widgetkit::AnyRelevance relevance) { answer = relevance; });
    ASSERT_TRUE(answer);
    // For example, attributes 2 gives {"{}", "{}"}, and attributes 0 gives an empty vector.
    EXPECT_EQ(answer->attributes, std::vector<std::string>(c.attributes, "{}"));
  }
}

}  // namespace
}  // namespace zelto
