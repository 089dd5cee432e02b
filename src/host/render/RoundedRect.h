// The widget's rounded clip as geometry, shared by drawing and hit testing so both agree.
#pragma once

#include "host/ui/Geometry.h"

namespace zelto::render {

// `radius` made usable for a rectangle of `size`: NaN or negative becomes 0, and it is at most
// half the shorter side.
double clampCornerRadius(ui::Size size, double radius);

// Whether `point` lies inside `rect` with corners rounded by circular arcs of `radius` (clamped).
bool roundedRectContains(const ui::Rect& rect, double radius, ui::Point point);

}  // namespace zelto::render
