// The desktop host: the live card in a window of its own, drawn natively at the output's scale,
// its tap handed to the desktop's handler for the link. The only layer that sees the toolkit.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::desktop {

enum class Anchor { topLeft, topRight, bottomLeft, bottomRight };

// "top-left" and so on; none for anything else.
std::optional<Anchor> anchorFromArgument(std::string_view text);

// What the window tells screen readers, in the card's language: its name is the card's status
// line (status, strategy and, when shown, the services line), its description the card's
// action. Before the first entry (the redacted placeholder) it is the widget's display name.
struct AccessibleText {
  std::string name;
  std::string description;
};
AccessibleText accessibleText(const widgetkit::WidgetRenderer& renderer,
                              const widgetkit::AnyEntry& entry, bool redacted,
                              std::string_view displayName);

struct ShowOptions {
  widgetkit::Placement placement;  // its scale is replaced by the display's
  widgetkit::TimelineProviderContext context;
  Anchor anchor = Anchor::topRight;
  int margin = 16;      // logical pixels between the card and the screen's edges
  bool notify = false;  // announce changes of state as desktop notifications
};

// Shows the window until SIGINT, SIGTERM, SIGHUP or the window is closed (0); 1 with one line on
// err when there is no display to show it on.
int showWindow(const widgetkit::WidgetConfiguration& widget,
               const widgetkit::WidgetRenderer& renderer, const ShowOptions& options,
               std::ostream& err);

}  // namespace zelto::desktop
