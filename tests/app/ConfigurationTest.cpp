/*
 * Checks the status widget's declared configuration and the host's request path. It covers the
 * widget's kind and attributes, the bundle that holds it, and the content builder passing an entry
 * through unchanged. It also covers placeholder and timeline requests answered from a fixture
 * store. Finally, it checks how requestEntry and requestTimeline turn a provider that completes
 * too few or too many times, or with an empty timeline, into an error string instead of a value.
 * Every test gets its configuration from body(), so each call must build an equal value.
 */
#include <gtest/gtest.h>

#include "app/ZeltoStatusWidget.h"
#include "host/widgetkit/HostOutput.h"
#include "support/StoreFixture.h"

namespace zelto {
namespace {

using widgetkit::WidgetFamily;

TEST(ZeltoStatusWidget, ConfigurationAttributes) {
  const ZeltoStatusWidget widget;
  EXPECT_EQ(widget.kind, "ZeltoStatusWidget");
  // The length is checked as well as the text, so 17 bytes pins the kind to exactly
  // "ZeltoStatusWidget" with nothing trailing.
  EXPECT_EQ(widget.kind.size(), 17u);

  const auto configuration = widget.body();
  const auto& attributes = configuration.attributes();
  EXPECT_EQ(attributes.kind, "ZeltoStatusWidget");
  EXPECT_EQ(attributes.displayName, "ZeltoDPI");
  EXPECT_EQ(attributes.description, "Connection, strategy, and service availability");
  EXPECT_EQ(attributes.supportedFamilies,
            (std::vector<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium}));
  // The display name is the innermost attribute, the families the outermost.
  EXPECT_EQ(
      attributes.appliedModifiers,
      (std::vector<std::string>{"configurationDisplayName", "description", "supportedFamilies"}));
  // Two separate body() calls compare equal, which is what lets the bundle test below compare its
  // widget with a freshly built one.
  EXPECT_TRUE(widget.body() == widget.body());
}

TEST(ZeltoWidgetBundle, HoldsExactlyTheOneWidget) {
  const auto content = ZeltoWidgetBundle{}.body();
  ASSERT_EQ(content.widgets.size(), 1u);
  EXPECT_EQ(content.widgets.front(), ZeltoStatusWidget{}.body());
  EXPECT_EQ(content.widgets.front().attributes().kind, "ZeltoStatusWidget");
}

TEST(ZeltoStatusWidget, ContentBuilderHandsTheEntryThroughUnchanged) {
  // The counts are unusual on purpose: an empty name, a negative available count and more checked
  // than available must all reach the view untouched, with no clamping.
  const ZeltoWidgetEntry entry{foundation::Date::fromTimeIntervalSince1970(1234.5), true, "", -3,
                               7};
  const ZeltoWidgetView view = ZeltoStatusWidget::content(entry);
  EXPECT_EQ(view.entry.date, entry.date);
  EXPECT_EQ(view.entry.isRunning, entry.isRunning);
  EXPECT_EQ(view.entry.strategyName, entry.strategyName);
  EXPECT_EQ(view.entry.availableServices, entry.availableServices);
  EXPECT_EQ(view.entry.checkedServices, entry.checkedServices);
}

TEST(ZeltoStatusWidget, HostRequestsGoThroughTheConfiguration) {
  testing::StoreFixture store;
  // The suite holds only the running flag, so the timeline entry reads true from it while the
  // strategy name falls back to "ZeltoDPI". The placeholder shows "Balanced", a name the store
  // does not hold.
  store.writeSuite({{"qorvexVPNRunning", testing::PlistValue::boolean(true)}});
  const auto configuration = ZeltoStatusWidget{}.body();
  const widgetkit::AnyEntry placeholder = configuration.placeholder({});
  // Fields are positional: index 0 is the running flag and index 1 the strategy name, as the
  // timeline checks below also assume.
  ASSERT_EQ(placeholder.fields.size(), 4u);
  EXPECT_EQ(placeholder.fields[1].name, "strategyName");
  EXPECT_EQ(std::get<std::string>(placeholder.fields[1].value), "Balanced");

  int calls = 0;
  // Counting calls and checking the count after getTimeline returns shows the completion ran once,
  // before the call returned.
  configuration.getTimeline({}, [&](widgetkit::AnyTimeline timeline) {
    ++calls;
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(std::get<bool>(timeline.entries[0].fields[0].value), true);
    EXPECT_EQ(std::get<std::string>(timeline.entries[0].fields[1].value), "ZeltoDPI");
  });
  EXPECT_EQ(calls, 1);
}

// A provider that breaks its contract gives the command line a reason to report, never an
// exception through the host's library.
TEST(HostRequests, AProviderThatBreaksItsContractGivesAReason) {
  // Each row gives how many times the fake provider calls its completion and how many entries each
  // timeline holds. It also gives the expected snapshot and timeline errors, where an empty reason
  // means success.
  const struct {
    int completions;
    std::size_t entries;
    const char* snapshotReason;  // empty: the request succeeds
    const char* timelineReason;
  } kCases[] = {
      {0, 1, "the provider did not complete its snapshot request before returning",
       "the provider did not complete its timeline request before returning"},
      {2, 1, "the provider completed its snapshot request more than once",
       "the provider completed its timeline request more than once"},
      {1, 0, "", "the provider gave an empty timeline"},
      {1, 1, "", ""},
  };
  // Rows in order: 0 completions fails both as not completed; 2 fails both as more than once; 1
  // with 0 entries passes the snapshot but fails the timeline as empty; 1 with 1 entry passes
  // both.
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.completions << " completions, " << c.entries << " entries");
    auto provider = std::make_shared<widgetkit::WidgetConfiguration::Provider>();
    const widgetkit::AnyEntry entry{foundation::Date::fromTimeIntervalSince1970(0), {}, {}};
    // The lambdas capture c and entry by reference; they run only inside this iteration, while
    // both are alive.
    provider->snapshot = [&](const auto&, const auto& completion) {
      for (int i = 0; i < c.completions; ++i) completion(entry);
    };
    provider->timeline = [&](const auto&, const auto& completion) {
      for (int i = 0; i < c.completions; ++i) {
        completion(widgetkit::AnyTimeline{std::vector(c.entries, entry),
                                          widgetkit::TimelineReloadPolicy::never()});
      }
    };
    const widgetkit::WidgetConfiguration widget("Test", provider);
    std::string error;
    const auto snapshot =
        widgetkit::requestEntry(widget, widgetkit::EntryRequest::snapshot, {}, &error);
    // The reason is a C string, so a first byte of NUL is how an empty, successful case is
    // recognised.
    EXPECT_EQ(snapshot.has_value(), *c.snapshotReason == '\0');
    EXPECT_EQ(snapshot ? "" : error, c.snapshotReason);
    // The error is cleared between requests so a message left by one request cannot satisfy the
    // next check.
    error.clear();
    const auto timeline = widgetkit::requestTimeline(widget, {}, &error);
    EXPECT_EQ(timeline.has_value(), *c.timelineReason == '\0');
    EXPECT_EQ(timeline ? "" : error, c.timelineReason);
    error.clear();
    // An entry request of timeline kind goes through the timeline provider, so it fails with the
    // same reason, including for an empty timeline.
    const auto first =
        widgetkit::requestEntry(widget, widgetkit::EntryRequest::timeline, {}, &error);
    EXPECT_EQ(first ? "" : error, c.timelineReason);
  }
}

}  // namespace
}  // namespace zelto
