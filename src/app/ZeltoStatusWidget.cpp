#include "app/ZeltoStatusWidget.h"

#include "provider/ZeltoWidgetProvider.h"

namespace zelto {

widgetkit::WidgetConfiguration ZeltoStatusWidget::body() const {
  return widgetkit::StaticConfiguration(kind, ZeltoWidgetProvider{}, &ZeltoStatusWidget::content)
      .configurationDisplayName(ui::LocalizedStringKey("ZeltoDPI"))
      .description(ui::LocalizedStringKey("Connection, strategy, and service availability"))
      .supportedFamilies(
          {widgetkit::WidgetFamily::systemSmall, widgetkit::WidgetFamily::systemMedium});
}

widgetkit::WidgetBundleContent ZeltoWidgetBundle::body() const {
  return widgetkit::WidgetBundleBuilder::buildBlock(ZeltoStatusWidget());
}

}  // namespace zelto

std::vector<zelto::widgetkit::EntryField> zelto::widgetkit::EntryDescription<
    zelto::ZeltoWidgetEntry>::fields(const zelto::ZeltoWidgetEntry& entry) {
  return {
      {"isRunning", entry.isRunning},
      {"strategyName", entry.strategyName},
      {"availableServices", entry.availableServices},
      {"checkedServices", entry.checkedServices},
  };
}
