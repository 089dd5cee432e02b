/*
 * Tests the layout pass that gives a View tree LayoutNode frames within a proposed size. Most
 * cases lay a view out with FixedAdvanceMeasurer and compare a dump of each node's kind, origin,
 * size and fill or text with an expected string. Other tests check alignment origins, wrapping and
 * truncation, snapping to the pixel grid at a scale, finite results for NaN, infinite and negative
 * inputs, that no measurement is asked twice, and where widget URLs land.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <tuple>

#include "host/ui/Layout.h"
#include "host/ui/ViewNode.h"
#include "support/FixedAdvanceMeasurer.h"
#include "support/LayoutDump.h"

namespace zelto::ui {
namespace {

using testing::dumpLayout;
using testing::FixedAdvanceMeasurer;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// At 10 points the fake measurer sets 5 points a glyph and 12 points a line.
Text text(const char* content) { return Text::verbatim(content).font(Font::system(10)); }
// A gray colour in a fixed frame; it keeps its size whatever it is offered, and dumps as a
// _FrameLayout wrapping the Color.
View box(double width, double height) { return View(Color::gray()).frame(width, height); }

struct Case {
  const char* name;
  View view;
  Size size;
  const char* expected;
};

class UiLayout : public ::testing::Test {
 protected:
  template <size_t N>
  void expectDumps(const Case (&cases)[N]) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(dump(c.view, c.size), c.expected);
    }
  }
  // A new context for each call, with only the measurer and scale set, so no environment carries
  // over between cases.
  LayoutNode lay(const View& view, Size size, double scale = 1) {
    LayoutContext context;
    context.measurer = &measurer;
    context.scale = scale;
    return layout(view, size, context);
  }
  std::string dump(const View& view, Size size, double scale = 1) {
    return dumpLayout(lay(view, size, scale));
  }

  FixedAdvanceMeasurer measurer;
};

TEST_F(UiLayout, Stacks) {
  // In the second case "ab" is 10 wide, the box 9 and two default gaps 16, leaving 100-10-9-16 =
  // 65 for the spacer; the 12-point row is centred in 20 at y 4. In "least flexible" the text
  // wraps to 20x24 and the colour gets 60-20 = 40. In the overflow case 50+8+50 = 108 exceeds 100,
  // so the row is centred at x -4.
  const Case kCases[] = {
      {"a colour takes what the text leaves",
       VStack(HorizontalAlignment::leading, 4, {text("ab"), Color::white()}),
       {100, 50},
       "VStack 0,0 100x50\n"
       "  Text 0,0 10x12 \"ab\"\n"
       "  Color 0,16 100x34 fill=white\n"},
      {"default spacing of 8 around a spacer, which takes the rest",
       HStack(VerticalAlignment::center, std::nullopt, {text("ab"), Spacer(), box(9, 9)}),
       {100, 20},
       "HStack 0,4 100x12\n"
       "  Text 0,4 10x12 \"ab\"\n"
       "  Spacer 18,10 65x0\n"
       "  _FrameLayout 91,6 9x9\n"
       "    Color 91,6 9x9 fill=gray\n"},
      {"a text beside a spacer gets all it needs; the spacer keeps its minimum",
       HStack(VerticalAlignment::center, std::nullopt, {text("abcdefgh"), Spacer(), box(9, 9)}),
       {75, 20},
       "HStack 0,4 75x12\n"
       "  Text 0,4 40x12 \"abcdefgh\"\n"
       "  Spacer 48,10 10x0\n"
       "  _FrameLayout 66,6 9x9\n"
       "    Color 66,6 9x9 fill=gray\n"},
      {"given spacing stands beside spacers too",
       VStack(HorizontalAlignment::leading, 9, {text("a"), Spacer(0), text("b")}),
       {50, 100},
       "VStack 23,0 5x100\n"
       "  Text 23,0 5x12 \"a\"\n"
       "  Spacer 23,21 0x58\n"
       "  Text 23,88 5x12 \"b\"\n"},
      {"the least flexible child is sized first, whatever its place",
       HStack(VerticalAlignment::top, 0, {Color::white(), text("aaaa bbbb")}),
       {60, 40},
       "HStack 0,0 60x40\n"
       "  Color 0,0 40x40 fill=white\n"
       "  Text 40,0 20x24 \"aaaa bbbb\"\n"},
      {"equally flexible children share equally",
       HStack(VerticalAlignment::bottom, 10, {Color::white(), Color::gray()}),
       {110, 20},
       "HStack 0,0 110x20\n"
       "  Color 0,0 50x20 fill=white\n"
       "  Color 60,0 50x20 fill=gray\n"},
      {"spacers share what is left after the other children",
       HStack(VerticalAlignment::center, 0, {Spacer(), box(20, 10), Spacer()}),
       {100, 10},
       "HStack 0,0 100x10\n"
       "  Spacer 0,5 40x0\n"
       "  _FrameLayout 40,0 20x10\n"
       "    Color 40,0 20x10 fill=gray\n"
       "  Spacer 60,5 40x0\n"},
      {"a spacer keeps its default minimum of 8 and the row overflows, centred",
       HStack(VerticalAlignment::center, 0, {box(50, 10), Spacer(), box(50, 10)}),
       {100, 10},
       "HStack -4,0 108x10\n"
       "  _FrameLayout -4,0 50x10\n"
       "    Color -4,0 50x10 fill=gray\n"
       "  Spacer 46,5 8x0\n"
       "  _FrameLayout 54,0 50x10\n"
       "    Color 54,0 50x10 fill=gray\n"},
      {"an explicit minimum length holds, in the column too",
       VStack(HorizontalAlignment::center, 0, {box(10, 50), Spacer(20), box(10, 50)}),
       {10, 100},
       "VStack 0,-10 10x120\n"
       "  _FrameLayout 0,-10 10x50\n"
       "    Color 0,-10 10x50 fill=gray\n"
       "  Spacer 5,40 0x20\n"
       "  _FrameLayout 0,60 10x50\n"
       "    Color 0,60 10x50 fill=gray\n"},
      {"cross alignment: trailing",
       VStack(HorizontalAlignment::trailing, 0, {text("a"), text("abc")}),
       {45, 24},
       "VStack 15,0 15x24\n"
       "  Text 25,0 5x12 \"a\"\n"
       "  Text 15,12 15x12 \"abc\"\n"},
      {"an empty stack takes no room",
       VStack(HorizontalAlignment::leading, 5, {}),
       {40, 20},
       "VStack 20,10 0x0\n"},
      {"a label is a square icon then its title",
       Label(LocalizedStringKey("Go"), "power").font(Font::system(10)),
       {100, 40},
       "_EnvironmentKeyWritingModifier 38,14 25x12\n"
       "  Label 38,14 25x12\n"
       "    Image 38,14 12x12 symbol=power\n"
       "    Text 53,14 10x12 \"Go\"\n"},
  };
  expectDumps(kCases);
}

TEST_F(UiLayout, PaddingFramesAndZStack) {
  // The insets come out as top 1, leading 2, bottom 3 and trailing 4: the colour sits at 2,1 and
  // is 50-2-4 = 44 wide by 50-1-3 = 46 high. A padding of 30 in 40 offers the child zero and the
  // whole becomes 60, centred at (40-60)/2 = -10. The 60-wide text in a 40 frame likewise sits at
  // -10.
  const Case kCases[] = {
      {"padding shrinks the proposal and adds back",
       View(Color::white()).padding(EdgeInsets{1, 2, 3, 4}),
       {50, 50},
       "_PaddingLayout 0,0 50x50\n"
       "  Color 2,1 44x46 fill=white\n"},
      {"padding never proposes less than zero",
       View(Color::white()).padding(30),
       {40, 40},
       "_PaddingLayout -10,-10 60x60\n"
       "  Color 20,20 0x0 fill=white\n"},
      {"a circle takes the proposal; the frame is fixed",
       Circle().fill(Color::green()).frame(30, 20),
       {50, 50},
       "_FrameLayout 10,15 30x20\n"
       "  Circle 10,15 30x20 fill=green\n"},
      {"a frame places a smaller child by its alignment",
       text("ab").frame(40, 30, Alignment::bottomTrailing()),
       {40, 30},
       "_FrameLayout 0,0 40x30\n"
       "  Text 30,18 10x12 \"ab\"\n"},
      {"a frame lets a larger child overflow around its centre",
       text("abcdefghijkl").frame(40, 12),
       {40, 12},
       "_FrameLayout 0,0 40x12\n"
       "  Text -10,0 60x12 \"abcdefghijkl\"\n"},
      {"a ZStack is the union of its children, placed by alignment",
       ZStack(Alignment::topTrailing(), {box(40, 10), box(10, 30)}),
       {100, 100},
       "ZStack 30,35 40x30\n"
       "  _FrameLayout 30,35 40x10\n"
       "    Color 30,35 40x10 fill=gray\n"
       "  _FrameLayout 60,35 10x30\n"
       "    Color 60,35 10x30 fill=gray\n"},
      {"a ZStack offers every child its own proposal",
       ZStack(Alignment::leading(), {Color::black(), text("ab")}),
       {30, 20},
       "ZStack 0,0 30x20\n"
       "  Color 0,0 30x20 fill=black\n"
       "  Text 0,4 10x12 \"ab\"\n"},
  };
  expectDumps(kCases);
}

TEST_F(UiLayout, AlignmentsInFramesAndZStacks) {
  // The 10x12 text leaves 30 by 18 spare in the 40x30 box, so x is 0, 15 or 30 and y is 0, 9 or
  // 18, taking none, half or all of it; frames and ZStacks must agree on every alignment.
  const struct {
    Alignment alignment;
    const char* origin;
  } kCases[] = {
      {Alignment::topLeading(), "0,0"},       {Alignment::top(), "15,0"},
      {Alignment::topTrailing(), "30,0"},     {Alignment::leading(), "0,9"},
      {Alignment::center(), "15,9"},          {Alignment::trailing(), "30,9"},
      {Alignment::bottomLeading(), "0,18"},   {Alignment::bottom(), "15,18"},
      {Alignment::bottomTrailing(), "30,18"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.origin);
    const LayoutNode framed = lay(text("ab").frame(40, 30, c.alignment), {40, 30});
    EXPECT_EQ(testing::layoutFrame(framed.children.at(0).frame), std::string(c.origin) + " 10x12");
    // The ZStack's child 1 is the text; child 0 is the full-size box that fixes the stack at 40 by
    // 30.
    const LayoutNode stacked = lay(ZStack(c.alignment, {box(40, 30), text("ab")}), {40, 30});
    EXPECT_EQ(testing::layoutFrame(stacked.children.at(1).frame), std::string(c.origin) + " 10x12");
  }
}

TEST_F(UiLayout, TextWrapsAndTruncates) {
  // "aaaa bbbb cccc" is 70 points at 5 points a glyph, so at 50 it breaks into "aaaa bbbb" (45)
  // and "cccc", two 12-point lines; with a limit of 1 the truncated line reports the full 50
  // points.
  const struct {
    const char* name;
    View view;
    double width;
    const char* expected;
  } kCases[] = {
      {"fits on one line", text("aaaa bbbb"), 50, "45x12"},
      {"wraps at words", text("aaaa bbbb cccc"), 50, "45x24"},
      {"a word wider than the proposal overflows", text("aaaaaaaaaaaa"), 50, "60x12"},
      {"a line limit truncates the tail", text("aaaa bbbb cccc").lineLimit(1), 50, "50x12"},
      {"a line limit above the need changes nothing", text("aaaa bbbb cccc").lineLimit(3), 50,
       "45x24"},
      {"an empty text is one line high", text(""), 50, "0x12"},
      {"lines in the text are kept", text("a\nbb\nc"), 50, "10x36"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The column with a zero spacer gives the text the full proposed width.
    const LayoutNode root =
        lay(VStack(HorizontalAlignment::leading, 0, {c.view, Spacer(0)}), {c.width, 100});
    const LayoutNode* node = &root.children.at(0);
    while (!node->children.empty()) node = &node->children.front();
    EXPECT_EQ(node->kind, LayoutKind::text);
    EXPECT_EQ(
        testing::layoutNumber(node->frame.width) + "x" + testing::layoutNumber(node->frame.height),
        c.expected);
  }
}

// A text offered too little height shows the whole lines that fit, never fewer than one, and
// tells the renderer through its line limit.
TEST_F(UiLayout, TextOfferedTooLittleHeightShowsFewerLines) {
  // A 20-point frame fits one 12-point line, so the limit becomes 1; at 5 points the one-line
  // floor still holds and the text overflows its frame. A limit of 2 that is already tighter than
  // the room is kept.
  const struct {
    const char* name;
    View view;
    const char* expected;
    std::optional<int> lineLimit;
  } kCases[] = {
      {"room for both lines", text("aaaa bbbb cccc").frame(50, 30), "45x24", std::nullopt},
      {"room for one line", text("aaaa bbbb cccc").frame(50, 20), "50x12", 1},
      {"room for less than a line", text("aaaa bbbb cccc").frame(50, 5), "50x12", 1},
      {"a tighter limit of its own stays",
       text("aaaa bbbb cccc dddd eeee").lineLimit(2).frame(50, 30), "50x24", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const LayoutNode root = lay(c.view, {50, 100});
    const LayoutNode* node = &root;
    while (!node->children.empty()) node = &node->children.front();
    ASSERT_TRUE(node->text.has_value());
    EXPECT_EQ(
        testing::layoutNumber(node->frame.width) + "x" + testing::layoutNumber(node->frame.height),
        c.expected);
    EXPECT_EQ(node->text->lineLimit, c.lineLimit);
  }
  // In a column the rigid box is sized first and the wrapping text gets what is left.
  EXPECT_EQ(dump(VStack(HorizontalAlignment::leading, 0, {text("aaaa bbbb cccc"), box(10, 80)}),
                 {50, 100}),
            "VStack 0,4 50x92\n"
            "  Text 0,4 50x12 \"aaaa bbbb cccc\"\n"
            "  _FrameLayout 0,16 10x80\n"
            "    Color 0,16 10x80 fill=gray\n");
}

TEST_F(UiLayout, SizesAndPositionsSnapToThePixelGrid) {
  // Frames land on whole pixels, 1/scale points, so coordinates fall on halves at scale 2 and on
  // thirds at scale 3, printed to three decimals; the text's size therefore differs with each
  // scale.
  const struct {
    double scale;
    const char* expected;
  } kCases[] = {
      {1, "Text 42,43 17x14 \"abc\"\n"},
      {2, "Text 42,43.5 16.5x13.5 \"abc\"\n"},
      {3, "Text 41.667,43.333 16.667x13.333 \"abc\"\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(dump(Text::verbatim("abc").font(Font::system(11)), {100, 100}, c.scale), c.expected);
  }
  // Equal shares of an odd length add up to the whole without a stray pixel.
  EXPECT_EQ(
      dump(HStack(VerticalAlignment::top, 0, {Color::white(), Color::white(), Color::white()}),
           {100, 10}, 1),
      "HStack 0,0 100x10\n"
      "  Color 0,0 34x10 fill=white\n"
      "  Color 34,0 33x10 fill=white\n"
      "  Color 67,0 33x10 fill=white\n");
  // At scale 3, 100/3 points is a whole number of pixels, so the three shares come out equal,
  // whereas at scale 1 the first share takes the odd pixel (34+33+33).
  EXPECT_EQ(
      dump(HStack(VerticalAlignment::top, 0, {Color::white(), Color::white(), Color::white()}),
           {100, 10}, 3),
      "HStack 0,0 100x10\n"
      "  Color 0,0 33.333x10 fill=white\n"
      "  Color 33.333,0 33.333x10 fill=white\n"
      "  Color 66.667,0 33.333x10 fill=white\n");
}

// Walks the whole tree and requires finite origins and finite, non-negative sizes on every node;
// the trace names the kind of the node that fails.
void expectSane(const LayoutNode& node) {
  SCOPED_TRACE(std::string(ui::layoutKindName(node.kind)));
  EXPECT_TRUE(std::isfinite(node.frame.x) && std::isfinite(node.frame.y));
  EXPECT_TRUE(std::isfinite(node.frame.width) && std::isfinite(node.frame.height));
  EXPECT_GE(node.frame.width, 0);
  EXPECT_GE(node.frame.height, 0);
  for (const LayoutNode& child : node.children) expectSane(child);
}

TEST_F(UiLayout, BadInputsStillLayOut) {
  const View column = VStack(HorizontalAlignment::leading, 9,
                             {text("one"), text("two words"), Spacer(0), text("three"),
                              Label(LocalizedStringKey("Go"), "power"), text("four")})
                          .padding(14);
  const struct {
    const char* name;
    View view;
    Size size;
    double scale;
  } kCases[] = {
      {"a column taller than the widget", column, {60, 30}, 1},
      {"a zero widget", column, {0, 0}, 2},
      {"NaN and infinite widget sizes", column, {kNaN, kInf}, 3},
      {"negative widget sizes", column, {-50, -1}, 1},
      {"a bad scale", column, {100, 100}, kNaN},
      {"negative and NaN lengths",
       VStack(HorizontalAlignment::leading, -9,
              {Spacer(-3), View(Color::white()).padding(kNaN).frame(-4, kInf), Spacer(kNaN)}),
       {20, 20},
       1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    expectSane(lay(c.view, c.size, c.scale));
  }
  // With a NaN width, a negative height, negative spacing and lengths, NaN padding and an infinite
  // frame height, every node collapses to 0,0 0x0 instead of carrying the bad numbers.
  EXPECT_EQ(dump(VStack(HorizontalAlignment::leading, -9,
                        {Spacer(-3), View(Color::white()).padding(kNaN).frame(-4, kInf)}),
                 {kNaN, -5}),
            "VStack 0,0 0x0\n"
            "  Spacer 0,0 0x0\n"
            "  _FrameLayout 0,0 0x0\n"
            "    _PaddingLayout 0,0 0x0\n"
            "      Color 0,0 0x0 fill=white\n");
}

TEST_F(UiLayout, HandMadeNodesWithoutContentAreEmpty) {
  // Nodes built by hand with only a kind and no children or content must still lay out to finite
  // frames.
  for (ViewKind kind : {ViewKind::padding, ViewKind::frame, ViewKind::environment,
                        ViewKind::widgetURL, ViewKind::vStack, ViewKind::zStack}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ViewNode node;
    node.kind = kind;
    expectSane(lay(View(std::make_shared<const ViewNode>(node)), {10, 10}));
  }
  // A null View lays out as an EmptyView of zero size, centred in the 10 by 10 proposal at 5,5.
  EXPECT_EQ(dump(View(nullptr), {10, 10}), "EmptyView 5,5 0x0\n");
}

TEST_F(UiLayout, WithoutAMeasurerTextsAreEmpty) {
  LayoutContext context;
  // Without a measurer a text gets zero size, centred at 5,5, but keeps its string.
  EXPECT_EQ(dumpLayout(layout(text("ab"), {10, 10}, context)), "Text 5,5 0x0 \"ab\"\n");
}

// Records every question, so that a test can see that none is asked twice.
class RecordingMeasurer : public FixedAdvanceMeasurer {
 public:
  Size measure(std::string_view text, const Font& font, std::optional<double> width,
               std::optional<int> lineLimit) override {
    // The key keeps only the font size and writes -1 for a missing width or line limit; a failed
    // insert means the same question came before.
    const auto question =
        std::make_tuple(std::string(text), font.size, width.value_or(-1), lineLimit.value_or(-1));
    if (!asked.insert(question).second) ++repeated;
    return FixedAdvanceMeasurer::measure(text, font, width, lineLimit);
  }
  std::set<std::tuple<std::string, double, double, int>> asked;
  int repeated = 0;
};

TEST(UiLayoutMeasure, NoQuestionIsAskedTwice) {
  std::vector<View> rows;
  // Three rows of a word, a flexible spacer and two stacked texts, then a zero spacer and a label,
  // all padded and laid over black in a ZStack, giving the stacks several rounds of proposals.
  for (std::string word : {"alpha", "beta gamma", "delta"}) {
    rows.push_back(HStack(VerticalAlignment::center, std::nullopt,
                          {Text::verbatim(word), Spacer(),
                           VStack(HorizontalAlignment::trailing, 2,
                                  {Text::verbatim("x " + word), Text::verbatim(word + " z")})}));
  }
  rows.push_back(Spacer(0));
  rows.push_back(Label(LocalizedStringKey("Go"), "power"));
  const View card =
      ZStack(Alignment::center(),
             {Color::black(), VStack(HorizontalAlignment::leading, 9, rows).padding(14)});

  RecordingMeasurer measurer;
  LayoutContext context;
  context.measurer = &measurer;
  layout(card, {329, 155}, context);
  EXPECT_EQ(measurer.repeated, 0);
  // Ten texts, each asked about three widths at most, at full length and cut to the lines that
  // fit; and the line height of the one font.
  EXPECT_LE(measurer.calls, 10 * 3 * 2 + 1);
}

TEST_F(UiLayout, WidgetURLMarksTheWrappedViewsNode) {
  // Each widgetURL marks the LayoutNode of the view it wraps: the outer one the root ZStack, the
  // inner one the text at child 1; a nullopt URL leaves the node without one.
  const View card =
      ZStack(Alignment::center(), {Color::black(), text("a").widgetURL("app://inner")})
          .widgetURL("app://outer");
  const LayoutNode root = lay(card, {20, 20});
  EXPECT_EQ(root.url, "app://outer");
  EXPECT_EQ(root.children.at(1).url, "app://inner");
  EXPECT_FALSE(lay(text("a").widgetURL(std::nullopt), {20, 20}).url.has_value());
}

}  // namespace
}  // namespace zelto::ui
