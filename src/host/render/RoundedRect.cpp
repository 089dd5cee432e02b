#include "host/render/RoundedRect.h"

#include <algorithm>
#include <cmath>

namespace zelto::render {

double clampCornerRadius(ui::Size size, double radius) {
  if (!(radius > 0)) return 0;
  const double limit = std::min(size.width, size.height) / 2;
  return limit > 0 ? std::min(radius, limit) : 0;
}

bool roundedRectContains(const ui::Rect& rect, double radius, ui::Point point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !rect.contains(point)) return false;
  const double r = clampCornerRadius({rect.width, rect.height}, radius);
  // Distance past the nearest corner's centre on each axis; inside the straight edges it is 0.
  const double dx = std::max({rect.x + r - point.x, point.x - (rect.maxX() - r), 0.0});
  const double dy = std::max({rect.y + r - point.y, point.y - (rect.maxY() - r), 0.0});
  // Slack for rounding, so points on the straight edges stay inside.
  return dx * dx + dy * dy <= r * r * (1 + 1e-12) + 1e-12;
}

}  // namespace zelto::render
