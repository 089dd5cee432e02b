/*
 * Wraps the status rows in a padded column of white text over a near-black background, and
 * attaches the toggle link to the whole card.
 */
#include "views/ZeltoWidgetView.h"

#include <optional>
#include <string>

#include "host/foundation/URL.h"
#include "views/StatusContent.h"

namespace zelto {

ui::View ZeltoWidgetView::body() const {
  // The color is the ZStack's first child, so it lies beneath the column and fills the card.
  ui::View card =
      ui::ZStack(ui::Alignment::center(),
                 {
                     ui::Color::sRGB(0.025, 0.025, 0.045, 1.0),
                     ui::VStack(ui::HorizontalAlignment::leading, 9, statusContent(entry))
                         .padding(ui::EdgeInsets::all(14))
                         .foregroundColor(ui::Color::white()),
                 });
  // An unparsable link leaves the card without one rather than failing.
  const std::optional<foundation::URL> link = foundation::URL::fromString("zeltodpi://toggle");
  return card.widgetURL(link ? std::optional<std::string>(link->absoluteString()) : std::nullopt);
}

}  // namespace zelto
