/*
 * Supplies the widget's entries: a fixed sample for placeholders, and a fresh reading of the
 * shared store through loadCurrentEntry() for snapshots and timelines. A timeline holds that
 * single entry and asks the host to reload kReloadInterval seconds after the current time.
 */
#include "provider/ZeltoWidgetProvider.h"

#include <utility>
#include <vector>

#include "model/SharedStateReader.h"

namespace zelto {

ZeltoWidgetEntry ZeltoWidgetProvider::placeholder(const widgetkit::TimelineProviderContext&) const {
  // The sample is running, with strategy "Balanced" and 2 of 2 services available, so its card
  // also shows the services line.
  return ZeltoWidgetEntry{foundation::Date::now(), true, "Balanced", 2, 2};
}

void ZeltoWidgetProvider::getSnapshot(
    const widgetkit::TimelineProviderContext&,
    const std::function<void(ZeltoWidgetEntry)>& completion) const {
  const ZeltoWidgetEntry entry = loadCurrentEntry();
  completion(entry);
}

void ZeltoWidgetProvider::getTimeline(
    const widgetkit::TimelineProviderContext&,
    const std::function<void(widgetkit::Timeline<ZeltoWidgetEntry>)>& completion) const {
  const ZeltoWidgetEntry entry = loadCurrentEntry();
  std::vector<ZeltoWidgetEntry> entries{entry};
  // The reload date comes from a fresh reading of the clock, not from the entry's date.
  const foundation::Date reloadDate = foundation::Date::now().addingTimeInterval(kReloadInterval);
  completion(widgetkit::Timeline<ZeltoWidgetEntry>(
      std::move(entries), widgetkit::TimelineReloadPolicy::after(reloadDate)));
}

void ZeltoWidgetProvider::relevance(
    const std::function<void(widgetkit::WidgetRelevance<widgetkit::WidgetRelevanceAttributeEmpty>)>&
        completion) const {
  // Relevance is left to the library's default.
  widgetkit::defaultProviderRelevance(completion);
}

}  // namespace zelto
