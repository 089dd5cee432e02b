#include <gtest/gtest.h>

#include <limits>

#include "host/render/HitTest.h"

namespace zelto::render {
namespace {

ui::LayoutNode node(ui::Rect frame, std::optional<std::string> url,
                    std::vector<ui::LayoutNode> children = {}) {
  ui::LayoutNode n;
  n.kind = ui::LayoutKind::zStack;
  n.frame = frame;
  n.url = std::move(url);
  n.children = std::move(children);
  return n;
}

TEST(RenderHitTest, InnermostLinkInsideTheRoundedWidget) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Back to front: "a" with a nested "b"; a link-less panel; "front" overlapping "a"; "stray"
  // reaching outside its parent; a node with a NaN frame.
  const ui::LayoutNode root =
      node({0, 0, 170, 170}, "root",
           {node({14, 14, 60, 30}, "a", {node({20, 16, 10, 10}, "b")}),
            node({100, 100, 40, 40}, std::nullopt, {node({130, 150, 30, 15}, "stray")}),
            node({60, 20, 30, 30}, "front"), node({nan, 0, 170, 170}, "nan")});
  const struct {
    ui::Point point;
    std::optional<std::string> url;
  } kCases[] = {
      {{85, 85}, "root"},
      {{25, 21}, "b"},
      {{16, 40}, "a"},
      {{65, 25}, "front"},    // overlaps "a": the frontmost wins
      {{120, 120}, "root"},   // the panel carries no link
      {{150, 160}, "stray"},  // outside its parent's frame
      {{0, 85}, "root"},      // on the edge
      {{170, 85}, "root"},
      {{7, 7}, "root"},        // inside the corner's arc
      {{1, 1}, std::nullopt},  // outside the corner's arc, inside the square
      {{169, 169}, std::nullopt},
      {{1, 168}, std::nullopt},
      {{-0.5, 85}, std::nullopt},
      {{85, 171}, std::nullopt},
      {{nan, 85}, std::nullopt},
      {{85, std::numeric_limits<double>::infinity()}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.point.x << ", " << c.point.y << ")");
    EXPECT_EQ(hitTest(root, {170, 170}, c.point), c.url);
  }
}

TEST(RenderHitTest, CornerRadiusAndWidgetSizeAreHonoured) {
  const ui::LayoutNode root = node({0, 0, 100, 50}, "root");
  EXPECT_EQ(hitTest(root, {100, 50}, {1, 1}, 0), "root");
  EXPECT_EQ(hitTest(root, {100, 50}, {1, 1}, -3), "root");
  EXPECT_EQ(hitTest(root, {100, 50}, {1, 1}, std::numeric_limits<double>::quiet_NaN()), "root");
  // A radius beyond half the shorter side is a capsule: (3, 25) is inside, (3, 3) is not.
  EXPECT_EQ(hitTest(root, {100, 50}, {3, 25}, 1000), "root");
  EXPECT_EQ(hitTest(root, {100, 50}, {3, 3}, 1000), std::nullopt);
  EXPECT_EQ(hitTest(root, {0, 0}, {0, 0}), std::nullopt);
  EXPECT_EQ(hitTest(root, {-5, 50}, {10, 10}), std::nullopt);
  EXPECT_EQ(hitTest(node({0, 0, 100, 50}, std::nullopt), {100, 50}, {50, 25}), std::nullopt);
}

}  // namespace
}  // namespace zelto::render
