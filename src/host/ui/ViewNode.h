// The node behind a View: what the view is and its cleaned parameters. Read by layout only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/ui/Alignment.h"
#include "host/ui/Color.h"
#include "host/ui/Font.h"
#include "host/ui/Geometry.h"
#include "host/ui/View.h"

namespace zelto::ui {

enum class ViewKind {
  empty,
  color,
  text,
  spacer,
  circle,
  label,
  zStack,
  vStack,
  hStack,
  padding,
  frame,
  environment,
  widgetURL,
};

enum class EnvironmentKey { foregroundColor, font, lineLimit };

struct TextContent {
  std::string string;
  bool localized = false;
  std::optional<Font> font;
  std::optional<Color> color;
};

struct ViewNode {
  ViewKind kind = ViewKind::empty;
  std::vector<View> children;      // a stack's children, or the one view a modifier wraps
  Color color = Color::primary();  // Color, and a Circle's fill
  TextContent text;                // Text, and a Label's title
  std::string systemImage;         // Label
  Alignment alignment;             // ZStack and frame; a VStack uses horizontal, an HStack vertical
  std::optional<double> length;    // a stack's spacing, a Spacer's minimum length
  EdgeInsets insets;               // padding
  Size size;                       // frame

  // An environment writer sets `key` to the one of these that matches it.
  EnvironmentKey key = EnvironmentKey::foregroundColor;
  std::optional<Color> foregroundColor;
  std::optional<Font> font;
  std::optional<int> lineLimit;

  std::optional<std::string> url;  // widgetURL
};

}  // namespace zelto::ui
