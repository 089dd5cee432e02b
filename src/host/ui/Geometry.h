// Points, sizes, rectangles and size proposals of the layout engine, all in points.
#pragma once

#include <optional>

namespace zelto::ui {

struct Point {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x <= maxX() && p.y <= maxY(); }
};

// A parent's proposal to a child: each axis a length, or nothing for "your ideal size".
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;
};

}  // namespace zelto::ui
