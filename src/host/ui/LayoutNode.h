// The laid-out tree: what layout produces and what rendering and hit testing consume.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/Color.h"
#include "host/ui/Font.h"
#include "host/ui/Geometry.h"

namespace zelto::ui {

// What a laid-out node is, by the toolkit's name for it (layoutKindName).
enum class LayoutKind {
  emptyView,
  color,
  circle,
  text,
  spacer,
  label,
  image,
  zStack,
  vStack,
  hStack,
  padding,
  frame,
  environment,
};

// "EmptyView", "Color", "Circle", "Text", "Spacer", "Label", "Image", "ZStack", "VStack",
// "HStack", "_PaddingLayout", "_FrameLayout", "_EnvironmentKeyWritingModifier".
std::string_view layoutKindName(LayoutKind kind);

struct LayoutNode {
  // A text run to draw inside `frame`, leading-aligned, wrapped to the frame's width.
  struct TextRun {
    std::string text;  // what is shown (after localization), before truncation
    Font font;
    Color color = Color::black();
    std::optional<int> lineLimit;
  };
  // A system image drawn to fill `frame`, in the colour and weight of the text beside it.
  struct Symbol {
    std::string systemName;
    Font font;
    Color color = Color::black();
  };

  LayoutKind kind = LayoutKind::emptyView;
  Rect frame;  // absolute, in points, from the widget's top-left corner

  std::optional<Color> fill;         // "Color" fills its frame; "Circle" fills the inscribed circle
  std::optional<TextRun> text;       // "Text"
  std::optional<Symbol> symbol;      // "Image"
  std::optional<std::string> url;    // set on the node that carries a widgetURL
  std::vector<LayoutNode> children;  // back to front
};

}  // namespace zelto::ui
