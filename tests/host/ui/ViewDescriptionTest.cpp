/*
 * Checks that View::description() prints a view tree as indented text, one node per line, with
 * each child two spaces deeper than its parent and every line ending in a newline. A modifier
 * shows up as a ModifiedContent line around the view it was applied to, so the last modifier
 * applied is printed first. The tests also check that applying a modifier leaves the original view
 * unchanged. They check that out-of-range numbers are already clamped in the stored tree, not only
 * when it is printed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "host/ui/View.h"

namespace zelto::ui {
namespace {

// NaN and the infinities feed the bad-number cases, each of which must print as the clamped value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(UiViewDescription, PrintsTheWholeTree) {
  const View card = ZStack(Alignment::center(),
                           {
                               Color::sRGB(0.025, 0.025, 0.045),
                               VStack(HorizontalAlignment::leading, 9,
                                      {
                                          HStack(VerticalAlignment::center, std::nullopt,
                                                 {
                                                     Text(LocalizedStringKey("Title"))
                                                         .font(Font::system(16, FontWeight::heavy)),
                                                     Spacer(),
                                                     Circle().fill(Color::green()).frame(9, 9),
                                                 }),
                                          Text::verbatim("Say \"hi\"")
                                              .font(Font::system(11, FontWeight::medium))
                                              .foregroundColor(Color::white().opacity(0.65))
                                              .lineLimit(1),
                                          Spacer(0),
                                          Label(LocalizedStringKey("Go"), "power")
                                              .font(Font::system(11, FontWeight::bold)),
                                      })
                                   .padding(14)
                                   .foregroundColor(Color::white()),
                           })
                        .widgetURL("app://go");

  // The expected text shows which modifiers wrap and which fold in. On a Text, font and
  // foregroundColor are printed inside the Text's own line, while lineLimit wraps it. On a Label,
  // font wraps it as an environment-writing modifier. The padding(14) ends up nested inside
  // foregroundColor because it was applied first. Spacer() prints minLength nil, while Spacer(0)
  // prints 0. An sRGB colour given without alpha prints an alpha of 1.
  EXPECT_EQ(card.description(),
            R"(ModifiedContent(widgetURL("app://go"))
  ZStack(alignment: center)
    Color(sRGB(0.025, 0.025, 0.045, 1))
    ModifiedContent(_EnvironmentKeyWritingModifier(foregroundColor: white))
      ModifiedContent(_PaddingLayout(top: 14, leading: 14, bottom: 14, trailing: 14))
        VStack(alignment: leading, spacing: 9)
          HStack(alignment: center, spacing: nil)
            Text(key: "Title", font: system(size: 16, weight: heavy))
            Spacer(minLength: nil)
            ModifiedContent(_FrameLayout(width: 9, height: 9, alignment: center))
              _ShapeView<Circle>(fill: green)
          ModifiedContent(_EnvironmentKeyWritingModifier(lineLimit: 1))
            Text(verbatim: "Say \"hi\"", font: system(size: 11, weight: medium), foregroundColor: white.opacity(0.65))
          Spacer(minLength: 0)
          ModifiedContent(_EnvironmentKeyWritingModifier(font: system(size: 11, weight: bold)))
            Label(key: "Go", systemImage: "power")
)");
}

TEST(UiViewDescription, ModifiersWrapAndLeaveTheOriginalAlone) {
  const View base = Color::gray();
  const View padded = base.padding(3);
  // The base is still a bare colour after padded was made from it.
  EXPECT_EQ(base.description(), "Color(gray)\n");
  EXPECT_EQ(padded.description(),
            "ModifiedContent(_PaddingLayout(top: 3, leading: 3, bottom: 3, trailing: 3))\n"
            "  Color(gray)\n");
  // A default-constructed View is the empty view.
  EXPECT_EQ(View().description(), "EmptyView\n");
}

// Bad numbers are cleaned when the view is made, so the tree already shows the clean values.
TEST(UiViewDescription, BadNumbersAreCleanedWhereTheyAreMade) {
  // Each expected string is only the first line of the description, which is the outermost node,
  // so nested children need not be spelled out.
  const struct {
    View view;
    const char* expected;
  } kCases[] = {
      {View(Color::white()).padding(-5),
       "ModifiedContent(_PaddingLayout(top: 0, leading: 0, bottom: 0, trailing: 0))"},
      {View(Color::white()).padding(EdgeInsets{kNaN, kInf, -kInf, 2}),
       "ModifiedContent(_PaddingLayout(top: 0, leading: 0, bottom: 0, trailing: 2))"},
      {View(Color::white()).frame(-10, kNaN, Alignment::bottomTrailing()),
       "ModifiedContent(_FrameLayout(width: 0, height: 0, alignment: bottomTrailing))"},
      {VStack(HorizontalAlignment::trailing, -3, {}), "VStack(alignment: trailing, spacing: 0)"},
      {HStack(VerticalAlignment::bottom, kNaN, {}), "HStack(alignment: bottom, spacing: 0)"},
      {Spacer(-4), "Spacer(minLength: 0)"},
      {Spacer(kInf), "Spacer(minLength: 0)"},
      {View().lineLimit(-2), "ModifiedContent(_EnvironmentKeyWritingModifier(lineLimit: 1))"},
      {View().font(Font{kNaN}),
       "ModifiedContent(_EnvironmentKeyWritingModifier(font: system(size: 17, weight: regular)))"},
      {Text::verbatim("x").font(Font{-1}),
       "Text(verbatim: \"x\", font: system(size: 17, weight: regular))"},
      {View().foregroundColor(std::nullopt),
       "ModifiedContent(_EnvironmentKeyWritingModifier(foregroundColor: nil))"},
      {View().widgetURL(std::nullopt), "ModifiedContent(widgetURL(nil))"},
  };
  // Example: padding(-5) clamps every edge to 0, and in EdgeInsets{NaN, inf, -inf, 2} only the
  // finite, non-negative 2 survives. lineLimit(-2) becomes 1, and a font size of NaN or -1 falls
  // back to 17 regular. Each nullopt prints as nil.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    const std::string description = c.view.description();
    // Every description line ends in a newline, so find('\n') always lands on the end of the first
    // line.
    EXPECT_EQ(description.substr(0, description.find('\n')), c.expected);
  }
}

}  // namespace
}  // namespace zelto::ui
