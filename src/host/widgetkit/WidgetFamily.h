// Widget families and the sizes the host gives them on the screens it knows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/ui/Geometry.h"

namespace zelto::widgetkit {

enum class WidgetFamily { systemSmall, systemMedium };

// "systemSmall", "systemMedium".
std::string_view familyName(WidgetFamily family);
// "small" or "medium" (also the full names), as the command line takes them.
std::optional<WidgetFamily> familyFromArgument(std::string_view text);

struct Screen {
  std::string_view name;
  ui::Size small;
  ui::Size medium;
  double scale;

  ui::Size size(WidgetFamily family) const {
    return family == WidgetFamily::systemSmall ? small : medium;
  }
};

// Phone screens by widget size, largest first; the first is the default.
std::span<const Screen> knownScreens();
const Screen& defaultScreen();
std::optional<Screen> screenNamed(std::string_view name);

}  // namespace zelto::widgetkit
