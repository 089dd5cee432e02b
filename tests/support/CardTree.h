// A hand-built, laid-out status card for rendering tests and benchmarks: the frames follow the
// card's column (inset 14, spacing 9) with text sizes taken from the measurer.
#pragma once

#include "host/render/PangoTextMeasurer.h"
#include "host/ui/LayoutNode.h"

namespace zelto::render::testing {

ui::LayoutNode cardTree(ui::Size widgetSize, PangoTextMeasurer& measurer);

}  // namespace zelto::render::testing
