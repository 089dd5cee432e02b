/*
 * Builds, by hand, the laid-out tree expected for the connected status card, using fixed texts and
 * the sizes the given measurer reports. A column inset 14 from each edge stacks a header, made of
 * the title and a status dot, above three text lines. Each line starts 9 below the previous one.
 * The action label is pinned to the bottom edge instead of following the stack. The root zStack
 * puts a full-size background under the column and carries the toggle URL.
 */
#include "support/CardTree.h"

#include <algorithm>
#include <string>

namespace zelto::render::testing {
namespace {

constexpr double kInset = 14;
constexpr double kSpacing = 9;

ui::LayoutNode textNode(std::string text, ui::Font font, ui::Color color, ui::Point origin,
                        double width, PangoTextMeasurer& measurer,
                        std::optional<int> lineLimit = std::nullopt) {
  // Only the size comes from the measurer; the origin is placed by the caller and may be moved
  // afterwards, as the title and action nodes are.
  const ui::Size size = measurer.measure(text, font, width, lineLimit);
  ui::LayoutNode node;
  node.kind = ui::LayoutKind::text;
  node.frame = {origin.x, origin.y, size.width, size.height};
  node.text = ui::LayoutNode::TextRun{std::move(text), font, color, lineLimit};
  return node;
}

}  // namespace

ui::LayoutNode cardTree(ui::Size widgetSize, PangoTextMeasurer& measurer) {
  const ui::Rect whole{0, 0, widgetSize.width, widgetSize.height};
  // For a 170-wide widget the column is 170 - 28 = 142 wide.
  const double columnWidth = widgetSize.width - 2 * kInset;
  const ui::Color white = ui::Color::white();

  ui::LayoutNode column;
  column.kind = ui::LayoutKind::vStack;
  column.frame = {kInset, kInset, columnWidth, widgetSize.height - 2 * kInset};

  ui::LayoutNode title = textNode("ZeltoDPI", ui::Font::system(16, ui::FontWeight::heavy), white,
                                  {kInset, kInset}, columnWidth - 9, measurer);
  // The header is never shorter than the 9-point dot, and the title and the dot are both centred
  // vertically within it.
  const double headerHeight = std::max(title.frame.height, 9.0);
  // If the title is as tall as the header, the offset is 0; a title shorter than 9 would be
  // centred within the 9-point header.
  title.frame.y = kInset + (headerHeight - title.frame.height) / 2;
  ui::LayoutNode dot;
  dot.kind = ui::LayoutKind::circle;
  // The dot's right edge meets the column's right edge: its x is kInset + columnWidth - 9.
  dot.frame = {kInset + columnWidth - 9, kInset + (headerHeight - 9) / 2, 9, 9};
  dot.fill = ui::Color::green();
  ui::LayoutNode header;
  header.kind = ui::LayoutKind::hStack;
  header.frame = {kInset, kInset, columnWidth, headerHeight};
  header.children = {title, dot};
  column.children.push_back(header);

  // The first line starts one spacing below the header, e.g. 14 + 19.2 + 9 = 42.2 for a 19.2-tall
  // header.
  double y = kInset + headerHeight + kSpacing;
  const auto addLine = [&](std::string text, ui::Font font, ui::Color color,
                           std::optional<int> lineLimit = std::nullopt) {
    ui::LayoutNode node =
        textNode(std::move(text), font, color, {kInset, y}, columnWidth, measurer, lineLimit);
    // Each line pushes the next one down by its measured height plus the spacing, so wrapped lines
    // move everything below them.
    y += node.frame.height + kSpacing;
    column.children.push_back(std::move(node));
  };
  addLine("Connected", ui::Font::system(13, ui::FontWeight::bold), white);
  // The strategy name is limited to one line, so a long name is truncated rather than wrapped.
  addLine("Balanced", ui::Font::system(11, ui::FontWeight::medium), white.opacity(0.65), 1);
  addLine("2/2 services available", ui::Font::system(10), white.opacity(0.55));

  // The action label sits at the bottom: the icon (1.2 em square), then the title.
  const ui::Font actionFont = ui::Font::system(11, ui::FontWeight::bold);
  const double iconSide = 1.2 * actionFont.size;
  // At size 11 the icon is 13.2 square and the gap is 3.3.
  const double gap = 0.3 * actionFont.size;
  // The action title is measured with no width, so it is never wrapped; its width sets the label's
  // width.
  const ui::Size titleSize = measurer.measure("Disconnect", actionFont, std::nullopt, std::nullopt);
  const double labelHeight = std::max(iconSide, titleSize.height);
  // The label's bottom sits at height - 14, e.g. 170 - 14 - 13.2 = 142.8 when the icon is the
  // taller part.
  const double labelY = widgetSize.height - kInset - labelHeight;
  ui::LayoutNode icon;
  icon.kind = ui::LayoutKind::image;
  icon.frame = {kInset, labelY + (labelHeight - iconSide) / 2, iconSide, iconSide};
  icon.symbol = ui::LayoutNode::Symbol{"power", actionFont, white};
  // The x is 14 + 13.2 + 3.3 = 30.5; y starts at 0 and is replaced next, once the height is
  // measured.
  ui::LayoutNode action = textNode("Disconnect", actionFont, white, {kInset + iconSide + gap, 0},
                                   columnWidth, measurer);
  action.frame.y = labelY + (labelHeight - action.frame.height) / 2;
  ui::LayoutNode label;
  label.kind = ui::LayoutKind::label;
  // The label spans only its icon, the gap and the title, not the whole column.
  label.frame = {kInset, labelY, iconSide + gap + titleSize.width, labelHeight};
  label.children = {icon, action};
  column.children.push_back(label);

  ui::LayoutNode background;
  background.kind = ui::LayoutKind::color;
  background.frame = whole;
  // The background is listed first among the root's children and covers the whole widget.
  background.fill = ui::Color::sRGB(0.025, 0.025, 0.045);

  ui::LayoutNode root;
  root.kind = ui::LayoutKind::zStack;
  root.frame = whole;
  root.url = "zeltodpi://toggle";
  root.children = {background, column};
  return root;
}

}  // namespace zelto::render::testing
