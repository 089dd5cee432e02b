/*
 * Checks the value behaviour of ui::Color and ui::Font: description strings, resolution to RGBA
 * for light or dark appearance, equality, and how bad font sizes fall back to the body size of 17.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/ui/Color.h"
#include "host/ui/Font.h"

namespace zelto::ui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Opacities multiply (0.5*0.5 prints as 0.25), an opacity above 1 drops out, channels clamp to
// 0..1 with NaN taken as 0, and an infinite alpha combined with a NaN opacity ends at 0.
TEST(UiColor, DescriptionsAreStable) {
  const struct {
    Color color;
    const char* expected;
  } kCases[] = {
      {Color::white(), "white"},
      {Color::primary(), "primary"},
      {Color::green().opacity(0.65), "green.opacity(0.65)"},
      {Color::gray().opacity(0.5).opacity(0.5), "gray.opacity(0.25)"},
      {Color::white().opacity(2), "white"},
      {Color::sRGB(0.025, 0.025, 0.045), "sRGB(0.025, 0.025, 0.045, 1)"},
      {Color::sRGB(2, -1, kNaN, 0.5), "sRGB(1, 0, 0, 0.5)"},
      {Color::sRGB(0.5, 0.5, 0.5, kInf).opacity(kNaN), "sRGB(0.5, 0.5, 0.5, 0)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.color.description(), c.expected);
  }
}

// Primary resolves to black in light and to white in dark; an opacity multiplies into the resolved
// alpha, so 0.5 times 0.5 gives 0.25.
TEST(UiColor, ResolvesByAppearance) {
  const struct {
    Color color;
    Appearance appearance;
    double red, green, blue, alpha;
  } kCases[] = {
      {Color::primary(), Appearance::light, 0, 0, 0, 1},
      {Color::primary(), Appearance::dark, 1, 1, 1, 1},
      {Color::green(), Appearance::light, 52 / 255.0, 199 / 255.0, 89 / 255.0, 1},
      {Color::green(), Appearance::dark, 48 / 255.0, 209 / 255.0, 88 / 255.0, 1},
      {Color::gray(), Appearance::dark, 142 / 255.0, 142 / 255.0, 147 / 255.0, 1},
      {Color::white().opacity(0.55), Appearance::light, 1, 1, 1, 0.55},
      {Color::sRGB(0.1, 0.2, 0.3, 0.5).opacity(0.5), Appearance::dark, 0.1, 0.2, 0.3, 0.25},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.color.description());
    const RGBA rgba = c.color.resolved(c.appearance);
    EXPECT_DOUBLE_EQ(rgba.red, c.red);
    EXPECT_DOUBLE_EQ(rgba.green, c.green);
    EXPECT_DOUBLE_EQ(rgba.blue, c.blue);
    EXPECT_DOUBLE_EQ(rgba.alpha, c.alpha);
  }
}

TEST(UiColor, EqualityFollowsTheValueNotTheSpelling) {
  // Opacity folded into an sRGB colour equals the same alpha given directly, but a named white
  // never equals sRGB 1, 1, 1, because equality compares the colour's value, not its final
  // channels.
  EXPECT_EQ(Color::sRGB(0.2, 0.2, 0.2, 0.5), Color::sRGB(0.2, 0.2, 0.2).opacity(0.5));
  EXPECT_NE(Color::white(), Color::sRGB(1, 1, 1));
  EXPECT_NE(Color::white(), Color::white().opacity(0.65));
}

TEST(UiFont, BadSizesBecomeTheBodySize) {
  // Zero, negative and non-finite sizes all fall back to 17 with the weight kept, while a small
  // positive size such as 0.5 is used as given.
  for (double size : {0.0, -3.0, kNaN, kInf, -kInf}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Font::system(size, FontWeight::bold), Font::system(17, FontWeight::bold));
  }
  EXPECT_EQ(Font::system(0.5).size, 0.5);
  EXPECT_EQ(Font::body(), (Font{17, FontWeight::regular, FontDesign::standard}));
}

TEST(UiFont, Description) {
  // Whole sizes print without a decimal point, and 10.5 keeps its fraction.
  EXPECT_EQ(Font::system(13, FontWeight::bold).description(), "system(size: 13, weight: bold)");
  EXPECT_EQ(Font::system(10.5, FontWeight::heavy).description(),
            "system(size: 10.5, weight: heavy)");
  EXPECT_EQ(Font::body().description(), "system(size: 17, weight: regular)");
}

}  // namespace
}  // namespace zelto::ui
