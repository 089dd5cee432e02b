#include "host/render/HitTest.h"

#include <cmath>

#include "host/render/RoundedRect.h"

namespace zelto::render {
namespace {

bool frameContains(const ui::Rect& frame, ui::Point point) {
  return std::isfinite(frame.x) && std::isfinite(frame.y) && std::isfinite(frame.width) &&
         std::isfinite(frame.height) && frame.width >= 0 && frame.height >= 0 &&
         frame.contains(point);
}

// Children are searched front to back, since the frontmost view takes the tap. A child's frame
// may reach outside its parent's (nothing clips it), so children are searched either way.
const std::string* innermostUrl(const ui::LayoutNode& node, ui::Point point) {
  for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
    if (const std::string* url = innermostUrl(*child, point)) return url;
  }
  if (node.url && frameContains(node.frame, point)) return &*node.url;
  return nullptr;
}

}  // namespace

std::optional<std::string> hitTest(const ui::LayoutNode& root, ui::Size widgetSize, ui::Point point,
                                   double cornerRadius) {
  if (!(widgetSize.width > 0) || !(widgetSize.height > 0)) return std::nullopt;
  if (!roundedRectContains({0, 0, widgetSize.width, widgetSize.height}, cornerRadius, point)) {
    return std::nullopt;
  }
  if (const std::string* url = innermostUrl(root, point)) return *url;
  return std::nullopt;
}

}  // namespace zelto::render
