// The flat list of drawing operations that a laid-out tree becomes, back to front.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "host/render/PangoTextMeasurer.h"
#include "host/render/Renderer.h"
#include "host/ui/Color.h"
#include "host/ui/Font.h"
#include "host/ui/Geometry.h"
#include "host/ui/LayoutNode.h"

namespace zelto::render {

struct FillRect {
  ui::Rect rect;
  ui::RGBA color;
  double cornerRadius = 0;
};
struct FillEllipse {
  ui::Rect rect;  // the ellipse inscribed in it is filled
  ui::RGBA color;
};
// Texts and names are views into the laid-out tree: the list is valid while the tree is.
struct DrawText {
  ui::Rect frame;  // the origin places the first line; the width wraps
  std::string_view text;
  ui::Font font;
  std::optional<int> lineLimit;
  ui::RGBA color;
};
struct DrawSymbol {
  ui::Rect frame;
  std::string_view systemName;
  ui::Font font;
  ui::RGBA color;
};
struct PushClip {
  ui::Rect rect;
  double cornerRadius = 0;
};
struct PopClip {};

using DisplayItem = std::variant<FillRect, FillEllipse, DrawText, DrawSymbol, PushClip, PopClip>;
using DisplayList = std::vector<DisplayItem>;

// Walks the tree back to front inside the widget's rounded clip. Nodes with frames that are not
// finite, negative or absurdly far out draw nothing. When redacted, texts become one rounded bar
// per line (hence the measurer) and icons a rounded block, both in their colour at low opacity.
DisplayList buildDisplayList(const ui::LayoutNode& root, ui::Size widgetSize,
                             const RenderOptions& options, PangoTextMeasurer& measurer);

}  // namespace zelto::render
