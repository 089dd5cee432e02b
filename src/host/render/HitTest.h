// Which link a tap on the widget delivers, from the same frames that are drawn.
#pragma once

#include <optional>
#include <string>

#include "host/ui/Geometry.h"
#include "host/ui/LayoutNode.h"

namespace zelto::render {

// The link a tap at `point` (points) delivers: the url of the innermost node containing the point
// that carries one, searching from the root; nothing outside the widget's rounded rectangle.
std::optional<std::string> hitTest(const ui::LayoutNode& root, ui::Size widgetSize, ui::Point point,
                                   double cornerRadius = 21.67);

}  // namespace zelto::render
