/*
 * Checks the widget's configuration without running the host: its kind and attributes, the order
 * in which its modifiers were applied, and that the bundle holds only this widget. It also checks
 * that the content builder passes its entry through and that placeholder and timeline requests
 * made through the type-erased configuration reach the provider.
 */
#include <gtest/gtest.h>

#include "app/ZeltoStatusWidget.h"
#include "widget/StoreFixture.h"

namespace zelto {
namespace {

using widgetkit::WidgetFamily;

TEST(ZeltoStatusWidget, ConfigurationAttributes) {
  const ZeltoStatusWidget widget;
  EXPECT_EQ(widget.kind, "ZeltoStatusWidget");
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
  // Building the body twice must give equal configurations.
  EXPECT_TRUE(widget.body() == widget.body());
}

TEST(ZeltoWidgetBundle, HoldsExactlyTheOneWidget) {
  const auto content = ZeltoWidgetBundle{}.body();
  ASSERT_EQ(content.widgets.size(), 1u);
  EXPECT_EQ(content.widgets.front(), ZeltoStatusWidget{}.body());
  EXPECT_EQ(content.widgets.front().attributes().kind, "ZeltoStatusWidget");
}

TEST(ZeltoStatusWidget, ContentBuilderHandsTheEntryThroughUnchanged) {
  // Odd values, such as an empty name and a negative available count, show that the builder
  // neither clamps nor replaces anything.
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
  store.writeSuite({{"qorvexVPNRunning", testing::PlistValue::boolean(true)}});
  const auto configuration = ZeltoStatusWidget{}.body();
  // Placeholder fields are positional: index 1 is strategyName, set to the preset Balanced.
  const widgetkit::AnyEntry placeholder = configuration.placeholder({});
  ASSERT_EQ(placeholder.fields.size(), 4u);
  EXPECT_EQ(placeholder.fields[1].name, "strategyName");
  EXPECT_EQ(std::get<std::string>(placeholder.fields[1].value), "Balanced");

  int calls = 0;
  // The completion must run before getTimeline returns, since calls is checked right afterwards.
  // With running stored but no strategy, the entry is running and its name is ZeltoDPI.
  configuration.getTimeline({}, [&](widgetkit::AnyTimeline timeline) {
    ++calls;
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(std::get<bool>(timeline.entries[0].fields[0].value), true);
    EXPECT_EQ(std::get<std::string>(timeline.entries[0].fields[1].value), "ZeltoDPI");
  });
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zelto
