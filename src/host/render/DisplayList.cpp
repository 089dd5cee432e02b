/*
 * Turns a laid-out tree into a DisplayList with a Builder that walks it depth first and appends to
 * one list. A parent's items come before its children's, and later siblings come after earlier
 * ones, so later items draw on top. The walk sits inside one clip to the widget's rounded
 * rectangle. Colours are resolved for the options' appearance, and items with zero alpha or an
 * empty frame are dropped.
 */
#include "host/render/DisplayList.h"

#include <algorithm>
#include <cmath>

#include "host/render/RoundedRect.h"

namespace zelto::render {
namespace {

// Far beyond any widget, yet small enough for cairo's fixed-point coordinates.
constexpr double kMaxCoordinate = 1e5;
constexpr double kRedactedOpacity = 0.35;
// For example, a 20-point line gives a 14-point bar whose corners are rounded by 4.2.
constexpr double kRedactedBarHeight = 0.7;    // of the line height
constexpr double kRedactedCornerShare = 0.3;  // of the bar height

bool drawable(const ui::Rect& r) {
  const auto finite = [](double v) { return std::isfinite(v) && std::abs(v) <= kMaxCoordinate; };
  return finite(r.x) && finite(r.y) && finite(r.width) && finite(r.height) && r.width >= 0 &&
         r.height >= 0;
}

bool hasArea(const ui::Rect& r) { return r.width > 0 && r.height > 0; }

ui::RGBA faded(ui::RGBA color) {
  color.alpha *= kRedactedOpacity;
  return color;
}

class Builder {
 public:
  Builder(const RenderOptions& options, PangoTextMeasurer& measurer, DisplayList& list)
      : options_(options), measurer_(measurer), list_(list) {}

  void visit(const ui::LayoutNode& node) {
    // A bad frame skips only this node's own items; its children are still visited, each judged by
    // its own frame.
    if (drawable(node.frame)) {
      if (node.fill) addFill(node);
      if (node.text) addText(node.frame, *node.text);
      if (node.symbol) addSymbol(node.frame, *node.symbol);
    }
    for (const ui::LayoutNode& child : node.children) visit(child);
  }

 private:
  void addFill(const ui::LayoutNode& node) {
    const ui::RGBA color = node.fill->resolved(options_.appearance);
    const ui::Rect& f = node.frame;
    if (color.alpha <= 0 || !hasArea(f)) return;
    // Only colours and circles fill; a circle is inscribed in its frame.
    if (node.kind == ui::LayoutKind::circle) {
      // For example, a 40×20 frame gives a 20-point circle at x+10, y+0.
      const double d = std::min(f.width, f.height);
      list_.push_back(
          FillEllipse{{f.x + (f.width - d) / 2, f.y + (f.height - d) / 2, d, d}, color});
    } else {
      list_.push_back(FillRect{f, color, 0});
    }
  }

  void addText(const ui::Rect& frame, const ui::LayoutNode::TextRun& run) {
    const ui::RGBA color = run.color.resolved(options_.appearance);
    if (color.alpha <= 0 || !hasArea(frame)) return;
    if (!options_.redacted) {
      list_.push_back(DrawText{frame, run.text, run.font, run.lineLimit, color});
      return;
    }
    for (const LineBox& line :
         measurer_.lineBoxes(run.text, run.font, frame.width, run.lineLimit)) {
      // A zero or NaN ink width fails this test and gives no bar.
      if (!(line.ink.width > 0)) continue;
      const double height = line.logical.height * kRedactedBarHeight;
      // Ink that starts left of the frame is cut at the frame's edge, and the width shrinks so the
      // bar still ends where the ink ends. For example, ink at −2 with width 50 gives a bar at 0
      // with width 48. The bar is centred vertically in the line's logical box.
      const double left = std::max(line.ink.x, 0.0);
      const ui::Rect bar{frame.x + left,
                         frame.y + line.logical.y + (line.logical.height - height) / 2,
                         line.ink.x + line.ink.width - left, height};
      list_.push_back(FillRect{bar, faded(color), height * kRedactedCornerShare});
    }
  }

  void addSymbol(const ui::Rect& frame, const ui::LayoutNode::Symbol& symbol) {
    const ui::RGBA color = symbol.color.resolved(options_.appearance);
    if (color.alpha <= 0 || !hasArea(frame)) return;
    if (!options_.redacted) {
      list_.push_back(DrawSymbol{frame, symbol.systemName, symbol.font, color});
      return;
    }
    // For example, a 30×24 frame gives a 24-point square at x+3, rounded by 7.2.
    const double side = std::min(frame.width, frame.height);
    const ui::Rect block{frame.x + (frame.width - side) / 2, frame.y + (frame.height - side) / 2,
                         side, side};
    list_.push_back(FillRect{block, faded(color), side * kRedactedCornerShare});
  }

  const RenderOptions& options_;
  PangoTextMeasurer& measurer_;
  DisplayList& list_;
};

}  // namespace

DisplayList buildDisplayList(const ui::LayoutNode& root, ui::Size widgetSize,
                             const RenderOptions& options, PangoTextMeasurer& measurer) {
  DisplayList list;
  list.push_back(PushClip{{0, 0, widgetSize.width, widgetSize.height},
                          clampCornerRadius(widgetSize, options.cornerRadius)});
  Builder(options, measurer, list).visit(root);
  // Added after the walk, so it always pairs with the PushClip above.
  list.push_back(PopClip{});
  return list;
}

}  // namespace zelto::render
