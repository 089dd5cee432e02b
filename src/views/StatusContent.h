// The rows of the status card: header with status dot, status title, strategy line, services
// line when services were checked, a flexible space and the action label.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/ui/View.h"
#include "model/ZeltoWidgetEntry.h"

namespace zelto {

// The header row's children: the app's name, a flexible space, the status dot.
std::vector<ui::View> headerRow(const ZeltoWidgetEntry& entry);

// "3/5 services available" (in the card's language) when services were checked.
std::optional<std::string> servicesLine(const ZeltoWidgetEntry& entry);

// The column's children, top to bottom; five without the services line, six with it.
std::vector<ui::View> statusContent(const ZeltoWidgetEntry& entry);

}  // namespace zelto
