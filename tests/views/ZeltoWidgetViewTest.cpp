/*
 * Lays out ZeltoWidgetView bodies with ui::layout and a fixed-advance measurer, then checks
 * frames, texts, styles, the link and the view's description string. findNode, ofType and texts
 * walk the resulting LayoutNode tree in depth-first preorder, so "first" always means first in
 * that order. CardLayout keeps a StoreFixture, which controls the label language, and the measurer
 * whose address each LayoutContext borrows, so both live as long as every test using them. Inputs
 * use a fixed date, so layouts depend only on the other entry fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/ui/Layout.h"
#include "support/FixedAdvanceMeasurer.h"
#include "support/LayoutDump.h"
#include "support/StoreFixture.h"
#include "views/StatusContent.h"
#include "views/ZeltoWidgetView.h"

namespace zelto {
namespace {

using testing::StoreFixture;

ZeltoWidgetEntry entryWith(bool running, std::string name, std::int64_t available,
                           std::int64_t checked) {
  return ZeltoWidgetEntry{foundation::Date::fromTimeIntervalSince1970(1'800'000'000), running,
                          std::move(name), available, checked};
}

// Tests the node itself before its children and returns the first match in preorder, or null when
// nothing in the subtree matches.
const ui::LayoutNode* findNode(const ui::LayoutNode& node,
                               const std::function<bool(const ui::LayoutNode&)>& match) {
  if (match(node)) return &node;
  for (const auto& child : node.children) {
    if (const auto* found = findNode(child, match)) return found;
  }
  return nullptr;
}

// Throws instead of returning null so a missing node fails the test rather than dereferencing
// null. The first "Color" in preorder is the background, and the first "VStack" is the column.
const ui::LayoutNode& ofType(const ui::LayoutNode& root, std::string_view type) {
  const auto* node =
      findNode(root, [&](const ui::LayoutNode& n) { return ui::layoutKindName(n.kind) == type; });
  if (node == nullptr) throw std::runtime_error("no " + std::string(type) + " node");
  return *node;
}

// Preorder collection puts the header text first and then the column's rows top to bottom, which
// is the order the row tests expect.
std::vector<std::string> texts(const ui::LayoutNode& root) {
  std::vector<std::string> out;
  // Held in a std::function so the lambda can call itself through the captured reference.
  std::function<void(const ui::LayoutNode&)> walk = [&](const ui::LayoutNode& node) {
    if (node.text) out.push_back(node.text->text);
    for (const auto& child : node.children) walk(child);
  };
  walk(root);
  return out;
}

class CardLayout : public ::testing::Test {
 protected:
  // Each call builds a fresh context pointing at the fixture's measurer. The scale defaults to 3
  // unless a test passes another.
  ui::LayoutNode layOut(const ZeltoWidgetEntry& entry, ui::Size size, double scale = 3) {
    ui::LayoutContext context;
    context.measurer = &measurer_;
    context.scale = scale;
    return ui::layout(ZeltoWidgetView{entry}.body(), size, context);
  }

  StoreFixture store_;
  testing::FixedAdvanceMeasurer measurer_;
};

TEST_F(CardLayout, FrameGeometryInBothFamilies) {
  // One small and one medium size for each of two widget families, checked with identical insets.
  const ui::Size kSizes[] = {{170, 170}, {364, 170}, {155, 155}, {329, 155}};
  for (const ui::Size size : kSizes) {
    SCOPED_TRACE(testing::layoutNumber(size.width) + "x" + testing::layoutNumber(size.height));
    const ui::LayoutNode root = layOut(entryWith(true, "Balanced", 2, 2), size);
    SCOPED_TRACE(testing::dumpLayout(root));

    // The background fills the widget edge to edge.
    const ui::LayoutNode& background = ofType(root, "Color");
    EXPECT_EQ(background.frame.x, 0);
    EXPECT_EQ(background.frame.y, 0);
    EXPECT_EQ(background.frame.width, size.width);
    EXPECT_EQ(background.frame.height, size.height);

    // The column fills the area 14 points in from every edge.
    const ui::LayoutNode& column = ofType(root, "VStack");
    EXPECT_EQ(column.frame.x, 14);
    EXPECT_EQ(column.frame.y, 14);
    EXPECT_EQ(column.frame.maxX(), size.width - 14);
    EXPECT_EQ(column.frame.maxY(), size.height - 14);
    // Header, status, strategy name, services line, flexible spacer and action label. The services
    // line exists here because checked is 2.
    ASSERT_EQ(column.children.size(), 6u);

    // Neighbouring children are exactly 9 points apart, the flexible space included.
    EXPECT_EQ(column.children.front().frame.y, 14);
    // Covers every neighbouring pair, including the spacer, whose computed height may be
    // fractional, hence EXPECT_NEAR.
    for (std::size_t i = 0; i + 1 < column.children.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(column.children[i + 1].frame.y - column.children[i].frame.maxY(), 9, 1e-9);
      EXPECT_EQ(column.children[i].frame.x, 14);
    }

    // The header row spans the column; the 9 by 9 dot ends at the trailing inset.
    const ui::LayoutNode& header = column.children.front();
    EXPECT_EQ(ui::layoutKindName(header.kind), "HStack");
    EXPECT_EQ(header.frame.width, column.frame.width);
    const ui::LayoutNode& dot = ofType(header, "Circle");
    EXPECT_EQ(dot.frame.width, 9);
    EXPECT_EQ(dot.frame.height, 9);
    // The spacer in the header row pushes the dot to the row's trailing edge, which is the
    // column's trailing inset.
    EXPECT_NEAR(dot.frame.maxX(), size.width - 14, 1e-9);

    // The action label sits on the bottom inset.
    const ui::LayoutNode& label = ofType(root, "Label");
    EXPECT_NEAR(label.frame.maxY(), size.height - 14, 1e-9);

    // The whole card carries the link.
    EXPECT_EQ(root.url, "zeltodpi://toggle");
  }
}

// The services line appears only for checked >= 1, leaving 5 column children otherwise. Counts are
// shown unclamped, for example 5/3 and -1/2. The dot is green while running and gray when stopped.
TEST_F(CardLayout, RowsInOrderAndTheServicesLineOnlyWhenServicesWereChecked) {
  const struct {
    bool running;
    std::int64_t available, checked;
    std::vector<std::string> shown;
  } kCases[] = {
      {true, 2, 2, {"ZeltoDPI", "Connected", "Balanced", "2/2 services available", "Disconnect"}},
      {false, 0, 3, {"ZeltoDPI", "Disconnected", "Balanced", "0/3 services available", "Connect"}},
      {false, 0, 0, {"ZeltoDPI", "Disconnected", "Balanced", "Connect"}},
      {true, 1, 1, {"ZeltoDPI", "Connected", "Balanced", "1/1 services available", "Disconnect"}},
      {false, 0, 1, {"ZeltoDPI", "Disconnected", "Balanced", "0/1 services available", "Connect"}},
      {true, 4, -1, {"ZeltoDPI", "Connected", "Balanced", "Disconnect"}},
      {true, 5, 3, {"ZeltoDPI", "Connected", "Balanced", "5/3 services available", "Disconnect"}},
      {true, -1, 2, {"ZeltoDPI", "Connected", "Balanced", "-1/2 services available", "Disconnect"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.shown));
    const ui::LayoutNode root =
        layOut(entryWith(c.running, "Balanced", c.available, c.checked), {170, 170});
    EXPECT_EQ(texts(root), c.shown);
    EXPECT_EQ(ofType(root, "VStack").children.size(), c.checked >= 1 ? 6u : 5u);
    EXPECT_EQ(ofType(root, "Circle").fill, c.running ? ui::Color::green() : ui::Color::gray());
  }
}

// A Russian first tag changes status, services suffix and action. The header and the strategy name
// stay as given.
TEST_F(CardLayout, RussianLabels) {
  store_.setLanguages({"ru-RU"});
  const ui::LayoutNode root = layOut(entryWith(false, "Balanced", 0, 3), {170, 170});
  EXPECT_EQ(texts(root), (std::vector<std::string>{"ZeltoDPI", "Отключено", "Balanced",
                                                   "0/3 сервисов доступны", "Подключить"}));
}

// Only the strategy name carries a line limit, 1. The icon takes the action label's font and
// colour.
TEST_F(CardLayout, TextStylesAndColours) {
  const ui::LayoutNode root = layOut(entryWith(true, "Balanced", 2, 2), {170, 170});
  const struct {
    const char* text;
    double size;
    ui::FontWeight weight;
    ui::Color color;
    std::optional<int> lineLimit;
  } kCases[] = {
      {"ZeltoDPI", 16, ui::FontWeight::heavy, ui::Color::white(), std::nullopt},
      {"Connected", 13, ui::FontWeight::bold, ui::Color::white(), std::nullopt},
      {"Balanced", 11, ui::FontWeight::medium, ui::Color::white().opacity(0.65), 1},
      {"2/2 services available", 10, ui::FontWeight::regular, ui::Color::white().opacity(0.55),
       std::nullopt},
      {"Disconnect", 11, ui::FontWeight::bold, ui::Color::white(), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto* node =
        findNode(root, [&](const ui::LayoutNode& n) { return n.text && n.text->text == c.text; });
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text->font, ui::Font::system(c.size, c.weight));
    EXPECT_EQ(node->text->color, c.color);
    EXPECT_EQ(node->text->lineLimit, c.lineLimit);
  }
  const ui::LayoutNode& icon = ofType(root, "Image");
  EXPECT_EQ(icon.symbol->systemName, "power");
  EXPECT_EQ(icon.symbol->font, ui::Font::system(11, ui::FontWeight::bold));
  EXPECT_EQ(icon.symbol->color, ui::Color::white());
}

// The reference height is one line of the name's font at line limit 1. Each name, from empty to
// 300 characters, must lay out at that height within 0.5 and end before the trailing inset.
TEST_F(CardLayout, ALongStrategyNameStaysOnOneLineInsideTheCard) {
  const std::string kNames[] = {
      "Balanced",
      std::string(300, 'W'),
      "A strategy name with very many words that would wrap onto several lines",
      "",
  };
  const double oneLine =
      measurer_.measure("Balanced", ui::Font::system(11, ui::FontWeight::medium), std::nullopt, 1)
          .height;
  // The smallest and the largest small widget: more room must not let the name wrap either.
  const struct { double side, scale; } kWidgets[] = {{141, 2}, {170, 3}};
  for (const auto& widget : kWidgets) {
    for (const std::string& name : kNames) {
      SCOPED_TRACE(std::to_string(widget.side) + " " + name);
      const ui::LayoutNode root =
          layOut(entryWith(true, name, 2, 2), {widget.side, widget.side}, widget.scale);
      const auto* line =
          findNode(root, [&](const ui::LayoutNode& n) { return n.text && n.text->text == name; });
      ASSERT_NE(line, nullptr);
      EXPECT_NEAR(line->frame.height, oneLine, 0.5);
      EXPECT_LE(line->frame.maxX(), widget.side - 14 + 1e-9);
    }
  }
}

// The date feeds neither the description nor the layout, so entries equal in every other field
// produce identical output.
TEST_F(CardLayout, EntriesThatDifferOnlyInDateLookTheSame) {
  const ZeltoWidgetEntry a{foundation::Date::fromTimeIntervalSince1970(1), true, "X", 1, 2};
  const ZeltoWidgetEntry b{foundation::Date::fromTimeIntervalSince1970(99999), true, "X", 1, 2};
  EXPECT_EQ(ZeltoWidgetView{a}.body().description(), ZeltoWidgetView{b}.body().description());
  EXPECT_EQ(testing::dumpLayout(layOut(a, {364, 170})), testing::dumpLayout(layOut(b, {364, 170})));
}

// A local StoreFixture with its default languages yields the English labels. Localized labels
// appear as Text(key:), while the strategy name and the services line are Text(verbatim:).
TEST(ZeltoWidgetViewTree, TheWholeCardAsTheToolkitSeesIt) {
  StoreFixture store;
  const std::string tree = ZeltoWidgetView{entryWith(true, "Balanced", 2, 2)}.body().description();
  const std::string expected = R"tree(ModifiedContent(widgetURL("zeltodpi://toggle"))
  ZStack(alignment: center)
    Color(sRGB(0.025, 0.025, 0.045, 1))
    ModifiedContent(_EnvironmentKeyWritingModifier(foregroundColor: white))
      ModifiedContent(_PaddingLayout(top: 14, leading: 14, bottom: 14, trailing: 14))
        VStack(alignment: leading, spacing: 9)
          HStack(alignment: center, spacing: nil)
            Text(key: "ZeltoDPI", font: system(size: 16, weight: heavy))
            Spacer(minLength: nil)
            ModifiedContent(_FrameLayout(width: 9, height: 9, alignment: center))
              _ShapeView<Circle>(fill: green)
          Text(key: "Connected", font: system(size: 13, weight: bold))
          ModifiedContent(_EnvironmentKeyWritingModifier(lineLimit: 1))
            Text(verbatim: "Balanced", font: system(size: 11, weight: medium), foregroundColor: white.opacity(0.65))
          Text(verbatim: "2/2 services available", font: system(size: 10, weight: regular), foregroundColor: white.opacity(0.55))
          Spacer(minLength: 0)
          ModifiedContent(_EnvironmentKeyWritingModifier(font: system(size: 11, weight: bold)))
            Label(key: "Disconnect", systemImage: "power")
)tree";
  // Streams the actual tree on failure so the whole string can be compared by eye.
  EXPECT_EQ(tree, expected) << tree;
}

}  // namespace
}  // namespace zelto
