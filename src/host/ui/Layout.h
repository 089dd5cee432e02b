// The layout engine: proposes sizes down a view tree, lets each view choose, and places it.
#pragma once

#include "host/ui/Color.h"
#include "host/ui/Geometry.h"
#include "host/ui/LayoutNode.h"
#include "host/ui/TextMeasurer.h"
#include "host/ui/View.h"

namespace zelto::ui {

struct LayoutContext {
  TextMeasurer* measurer = nullptr;      // required; without one every text is empty
  const Localizer* localizer = nullptr;  // null: keys are shown as themselves
  double scale = 1;                      // sizes snap up to 1/scale; a scale that is not a
                                         // positive finite number counts as 1
  Appearance appearance = Appearance::dark;
};

// Lays `root` out in a widget of `size`: the root is proposed exactly that size, and a root that
// ends up smaller or larger is centred in it, as the host does. Returns the laid-out tree with
// frames in points from the widget's top-left corner. A size that is negative, NaN or infinite
// counts as 0. Texts are measured at most once per text and width within one call.
LayoutNode layout(const View& root, Size size, const LayoutContext& context);

}  // namespace zelto::ui
