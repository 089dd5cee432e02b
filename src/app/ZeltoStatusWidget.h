// The extension's one widget and the bundle that declares it.
#pragma once

#include <string>
#include <vector>

#include "host/foundation/HostServices.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "model/ZeltoWidgetEntry.h"
#include "views/ZeltoWidgetView.h"

namespace zelto {

struct ZeltoStatusWidget {
  const std::string kind = "ZeltoStatusWidget";

  // The content builder: each entry the host shows becomes a view holding a copy of it.
  static ZeltoWidgetView content(const ZeltoWidgetEntry& entry) { return ZeltoWidgetView{entry}; }

  widgetkit::WidgetConfiguration body() const;
};

struct ZeltoWidgetBundle {
  widgetkit::WidgetBundleContent body() const;
};

// The program the host serves the bundle as, and the bundle folder it finds beside itself.
inline foundation::ProgramIdentity zeltoWidgetProgram() {
  return {"zelto-widget", "ZeltoWidget.appex"};
}

static_assert(widgetkit::Widget<ZeltoStatusWidget>);
static_assert(widgetkit::WidgetBundleType<ZeltoWidgetBundle>);

}  // namespace zelto

// How the host prints the widget's entries.
template <>
struct zelto::widgetkit::EntryDescription<zelto::ZeltoWidgetEntry> {
  static std::vector<EntryField> fields(const zelto::ZeltoWidgetEntry& entry);
  // The status line: the card's status, strategy, services line and action, by name.
  static StatusDescription status(const zelto::ZeltoWidgetEntry& entry);
  // Exactly the four fields, with their types, and 0 <= availableServices <= checkedServices.
  static std::optional<zelto::ZeltoWidgetEntry> entry(const EntryRecord& record,
                                                      std::string* error);
  // The gallery: running and stopped with and without the services line, a long strategy name
  // and the placeholder, in English and Russian.
  static GallerySamples<zelto::ZeltoWidgetEntry> gallery();
};
