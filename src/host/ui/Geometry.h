// Points, sizes, rectangles and size proposals of the layout engine, all in points.
#pragma once

#include <optional>

namespace zelto::ui {

struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;

  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x <= maxX() && p.y <= maxY(); }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// A parent's proposal to a child: each axis a length, or nothing for "your ideal size".
struct ProposedSize {
  std::optional<double> width;
  std::optional<double> height;

  friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

}  // namespace zelto::ui
