/*
 * Tests how environment values set on views (foreground colour, font, line limit and localizer)
 * reach the text and symbol leaves of a laid-out tree. The fixture lays a view out at 200 by 200
 * with a fixed-advance measurer and collects the leaves in drawing order. TableLocalizer serves
 * strings from a map and gives back the key itself when it has no entry, so tests can tell
 * looked-up text from verbatim text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/ui/Layout.h"
#include "support/FixedAdvanceMeasurer.h"

namespace zelto::ui {
namespace {

class TableLocalizer : public Localizer {
 public:
  std::string localizedString(std::string_view key) const override {
    const auto found = table.find(std::string(key));
    // A missing key comes back unchanged, which is why "missing" shows as itself even with a
    // localizer.
    return found == table.end() ? std::string(key) : found->second;
  }
  std::map<std::string, std::string> table;
};

// The text runs and symbols of a laid-out tree, in drawing order.
void collect(const LayoutNode& node, std::vector<const LayoutNode*>& out) {
  // Visits a node before its children, so each leaf lands in tree order, with parents ahead of
  // descendants and siblings in sequence.
  if (node.text || node.symbol) out.push_back(&node);
  for (const LayoutNode& child : node.children) collect(child, out);
}

class UiEnvironment : public ::testing::Test {
 protected:
  // The tree is kept in root because the returned pointers point into it; the next call replaces
  // root and they go stale.
  std::vector<const LayoutNode*> leaves(const View& view) {
    // context persists between calls, so a test can set its localizer before calling this.
    context.measurer = &measurer;
    root = layout(view, {200, 200}, context);
    std::vector<const LayoutNode*> out;
    collect(root, out);
    return out;
  }

  testing::FixedAdvanceMeasurer measurer;
  LayoutContext context;
  LayoutNode root;
};

TEST_F(UiEnvironment, DefaultsArePrimaryBodyAndNoLimit) {
  const auto found = leaves(Text::verbatim("plain"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->text->color, Color::primary());
  EXPECT_EQ(found[0]->text->font, Font::body());
  EXPECT_EQ(found[0]->text->lineLimit, std::nullopt);
}

// Modifiers on the outer stack reach every leaf unless a nearer one overrides: own font and colour
// win, lineLimit(nullopt) clears the inherited 2 for inner alone, and font(nullopt) with
// foregroundColor(nullopt) brings back primary and body while the limit of 2 still comes through.
TEST_F(UiEnvironment, WritersReachDescendantsAndTextAttributesWin) {
  const Font bold13 = Font::system(13, FontWeight::bold);
  const Font medium11 = Font::system(11, FontWeight::medium);
  const Color dim = Color::white().opacity(0.65);
  const View tree =
      VStack(HorizontalAlignment::leading, 9,
             {
                 HStack(VerticalAlignment::center, std::nullopt, {Text::verbatim("inherits")}),
                 Text::verbatim("own").font(medium11).foregroundColor(dim),
                 Text::verbatim("inner").lineLimit(std::nullopt).foregroundColor(Color::green()),
                 Label(LocalizedStringKey("label"), "power").font(Font::system(11)),
                 View(Text::verbatim("reset")).font(std::nullopt).foregroundColor(std::nullopt),
             })
          .padding(14)
          .foregroundColor(Color::white())
          .font(bold13)
          .lineLimit(2);
  const auto found = leaves(tree);
  // Six leaves, because the Label lays out as a symbol followed by its title text.
  ASSERT_EQ(found.size(), 6u);

  const struct {
    const char* name;
    Color color;
    Font font;
    std::optional<int> lineLimit;
  } kCases[] = {
      {"inherits", Color::white(), bold13, 2},
      {"own", dim, medium11, 2},
      {"inner", Color::green(), bold13, std::nullopt},
      {"label icon", Color::white(), Font::system(11), 2},
      {"label", Color::white(), Font::system(11), 2},
      {"reset", Color::primary(), Font::body(), 2},
  };
  for (size_t i = 0; i < found.size(); ++i) {
    const auto& c = kCases[i];
    SCOPED_TRACE(c.name);
    // The Label's icon is a symbol with no text or line limit, so only its name, colour and font
    // are checked.
    if (found[i]->symbol) {
      EXPECT_EQ(found[i]->symbol->systemName, "power");
      EXPECT_EQ(found[i]->symbol->color, c.color);
      EXPECT_EQ(found[i]->symbol->font, c.font);
      continue;
    }
    EXPECT_EQ(found[i]->text->text, c.name);
    EXPECT_EQ(found[i]->text->color, c.color);
    EXPECT_EQ(found[i]->text->font, c.font);
    EXPECT_EQ(found[i]->text->lineLimit, c.lineLimit);
  }
}

TEST_F(UiEnvironment, KeysAreLookedUpAtLayoutAndVerbatimTextNever) {
  TableLocalizer localizer;
  localizer.table = {{"Connect", "Подключить"}, {"hello", "привет"}};
  const View tree =
      VStack(HorizontalAlignment::leading, 0,
             {Text(LocalizedStringKey("hello")), Text::verbatim("hello"),
              Text(LocalizedStringKey("missing")), Label(LocalizedStringKey("Connect"), "power")});
  const struct {
    const char* name;
    const Localizer* localizer;
    std::vector<std::string> shown;
  } kCases[] = {
      {"with a localizer", &localizer, {"привет", "hello", "missing", "Подключить"}},
      {"without one, keys show as themselves", nullptr, {"hello", "hello", "missing", "Connect"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the localizer changes between cases; Text::verbatim("hello") must stay "hello" even
    // though the table has that key.
    context.localizer = c.localizer;
    std::vector<std::string> shown;
    for (const LayoutNode* leaf : leaves(tree)) {
      if (leaf->text) shown.push_back(leaf->text->text);
    }
    EXPECT_EQ(shown, c.shown);
  }
  // The localized title is what gets measured: 10 glyphs of 8.5 points at the body size.
  context.localizer = &localizer;
  // The leaf at index 1 is the title, because the label's icon comes first.
  const auto found = leaves(Label(LocalizedStringKey("Connect"), "power"));
  EXPECT_DOUBLE_EQ(found.at(1)->frame.width, 85);
}

}  // namespace
}  // namespace zelto::ui
