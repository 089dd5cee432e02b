// The widget's timeline provider: a fixed placeholder, and live entries read from the shared
// store for snapshots and one-entry timelines that ask to be reloaded five minutes on.
#pragma once

#include <functional>

#include "host/widgetkit/Timeline.h"
#include "model/ZeltoWidgetEntry.h"

namespace zelto {

struct ZeltoWidgetProvider {
  using Entry = ZeltoWidgetEntry;

  // Seconds between a timeline and the reload the host is asked for.
  static constexpr double kReloadInterval = 300.0;

  ZeltoWidgetEntry placeholder(const widgetkit::TimelineProviderContext& context) const;
  void getSnapshot(const widgetkit::TimelineProviderContext& context,
                   const std::function<void(ZeltoWidgetEntry)>& completion) const;
  void getTimeline(
      const widgetkit::TimelineProviderContext& context,
      const std::function<void(widgetkit::Timeline<ZeltoWidgetEntry>)>& completion) const;
  void relevance(
      const std::function<void(
          widgetkit::WidgetRelevance<widgetkit::WidgetRelevanceAttributeEmpty>)>& completion) const;
};

static_assert(widgetkit::TimelineProvider<ZeltoWidgetProvider>);

}  // namespace zelto
