/*
 * Tests the renderer that turns a laid-out LayoutNode tree into PNG or SVG bytes, or into raw
 * pixels, for a given scale, appearance and redacted look. Small helpers build colour, circle,
 * text and symbol leaves and put them in front of a dark zStack background. The RenderImage
 * fixture renders through renderImage and decodes through decodePng, so most checks compare
 * decoded RGBA values or whole byte strings. The golden cases compare complete files by name. The
 * other tests cover the rounded-corner clip, named colours per appearance, the SVG header, the PNG
 * sRGB chunk, redaction bars, dropped bad frames and refused sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "host/render/DisplayList.h"
#include "host/render/Image.h"
#include "host/render/MeasurerFixture.h"
#include "host/render/Renderer.h"
#include "support/CardTree.h"
#include "support/GoldenImage.h"

namespace zelto::render {
namespace {

using ui::Color;
using ui::Font;
using ui::FontWeight;
using ui::LayoutNode;

// Background of every onBackground tree. Its light rendering is expected as 6, 6, 11, which is
// round(0.025*255)=6 and round(0.045*255)=11, so a plain sRGB colour keeps its channels whatever
// the appearance.
const Color kBackground = Color::sRGB(0.025, 0.025, 0.045);

// Sets only kind, frame and fill; the kind decides whether the fill paints a rectangle (color) or
// a circle, so one helper serves both.
LayoutNode fillNode(ui::LayoutKind kind, ui::Rect frame, Color color) {
  LayoutNode n;
  n.kind = kind;
  n.frame = frame;
  n.fill = color;
  return n;
}

// The line limit travels inside the TextRun with the string, font and colour; nullopt leaves the
// text unlimited.
LayoutNode textNode(ui::Rect frame, std::string text, Font font, Color color,
                    std::optional<int> lineLimit = std::nullopt) {
  LayoutNode n;
  n.kind = ui::LayoutKind::text;
  n.frame = frame;
  n.text = LayoutNode::TextRun{std::move(text), font, color, lineLimit};
  return n;
}

// The symbol is looked up by name and drawn with the given font and colour; a name the renderer
// does not know draws nothing, as BadFramesAndUnknownSymbolsDrawNothing expects.
LayoutNode imageNode(ui::Rect frame, std::string name, Font font, Color color) {
  LayoutNode n;
  n.kind = ui::LayoutKind::image;
  n.frame = frame;
  n.symbol = LayoutNode::Symbol{std::move(name), font, color};
  return n;
}

// A dark widget of `size` with `children` in front of its background.
LayoutNode onBackground(ui::Size size, std::vector<LayoutNode> children) {
  LayoutNode root;
  root.kind = ui::LayoutKind::zStack;
  root.frame = {0, 0, size.width, size.height};
  // The background is pushed first so that every child added after it paints over it.
  root.children.push_back(fillNode(ui::LayoutKind::color, root.frame, kBackground));
  for (auto& child : children) root.children.push_back(std::move(child));
  return root;
}

// Each helper reports a failed render or decode as a test failure but still returns a value, an
// empty string or an empty RgbaImage, so the test runs on and fails at its next check.
class RenderImage : public testing::WithMeasurer {
 protected:
  // Returns bytes in whatever format the options name; the SVG test reads its SVG text through
  // this helper too.
  static std::string png(const LayoutNode& root, ui::Size size, RenderOptions options = {}) {
    std::string error;
    auto bytes = renderImage(root, size, options, &error);
    EXPECT_TRUE(bytes) << error;
    return bytes.value_or("");
  }
  // Goes through the encoded PNG and decodes it again, so its pixels are what a PNG reader would
  // see.
  static RgbaImage pixels(const LayoutNode& root, ui::Size size, RenderOptions options = {}) {
    std::string error;
    auto image = decodePng(png(root, size, options), &error);
    EXPECT_TRUE(image) << error;
    return image.value_or(RgbaImage{});
  }
};

// The three options the cases vary; dark is the default appearance and every other option keeps
// its default.
RenderOptions at(double scale, bool redacted = false,
                 ui::Appearance appearance = ui::Appearance::dark) {
  RenderOptions options;
  options.scale = scale;
  options.redacted = redacted;
  options.appearance = appearance;
  return options;
}

TEST_F(RenderImage, MatchesGoldens) {
  const ui::Size small{170, 170};
  const ui::Size medium{364, 170};
  const ui::Size strip{190, 56};
  const Color white = Color::white();
  // Each case stores a function that builds its tree, because the card and text trees need the
  // fixture's measurer, which the lambdas reach at call time.
  const auto fill = [] {
    return LayoutNode(fillNode(ui::LayoutKind::color, {0, 0, 60, 40}, Color::sRGB(0.2, 0.4, 0.8)));
  };
  const auto circle = [] {
    return onBackground({60, 40},
                        {fillNode(ui::LayoutKind::circle, {10, 10, 30, 18}, Color::green()),
                         fillNode(ui::LayoutKind::circle, {44, 16, 9, 9}, Color::gray())});
  };
  // Covers Cyrillic glyphs on the first line and tail truncation on the second, whose string is
  // far wider than 134 points but is limited to one line.
  const auto text = [&] {
    // Frames as layout gives them: the measured size at the proposed width.
    const auto measured = [](ui::Point origin, double width, std::string string, Font font,
                             Color color, std::optional<int> lineLimit = std::nullopt) {
      const ui::Size size = measurer_->measure(string, font, width, lineLimit);
      return textNode({origin.x, origin.y, size.width, size.height}, std::move(string), font, color,
                      lineLimit);
    };
    return onBackground(
        strip,
        {measured({8, 6}, 174, "ZeltoDPI Подключено", Font::system(13, FontWeight::heavy), white),
         measured({8, 28}, 134, "A strategy name far too long for one line",
                  Font::system(11, FontWeight::medium), white.opacity(0.65), 1)});
  };
  // One symbol at three sizes and weights plus a name that does not exist, whose spot must stay
  // blank in the golden.
  const auto power = [&] {
    return onBackground(
        strip,
        {imageNode({8, 8, 40, 40}, "power", Font::system(33, FontWeight::bold), white),
         imageNode({56, 16, 24, 24}, "power", Font::system(20, FontWeight::regular), white),
         imageNode({88, 20, 16, 16}, "power", Font::system(13, FontWeight::heavy), Color::green()),
         imageNode({112, 20, 16, 16}, "no.such.symbol", Font::system(13), white)});
  };
  const auto card = [&](ui::Size size) {
    // Returns a builder that captures the size, so each case lays out a fresh card at its own
    // size.
    return [size] { return testing::cardTree(size, *measurer_); };
  };

  const struct {
    std::string name;
    std::function<LayoutNode()> tree;
    ui::Size size;
    RenderOptions options;
  } kCases[] = {
      {"fill@1x", fill, {60, 40}, at(1)},
      {"fill@2x", fill, {60, 40}, at(2)},
      {"fill@3x", fill, {60, 40}, at(3)},
      {"circle@3x", circle, {60, 40}, at(3)},
      {"circle-light@2x", circle, {60, 40}, at(2, false, ui::Appearance::light)},
      {"text@3x", text, strip, at(3)},
      {"power@3x", power, strip, at(3)},
      {"card-small@1x", card(small), small, at(1)},
      {"card-small@2x", card(small), small, at(2)},
      {"card-small@3x", card(small), small, at(3)},
      {"card-medium@3x", card(medium), medium, at(3)},
      {"card-small-redacted@3x", card(small), small, at(3, true)},
  };
  // SCOPED_TRACE names the failing case; matchesGolden compares the rendered bytes with the stored
  // image of the same name.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(testing::matchesGolden(png(c.tree(), c.size, c.options), c.name));
  }
}

TEST_F(RenderImage, OutsideTheRoundedCornerIsTransparentAtEveryScale) {
  const ui::Size size{170, 170};
  const LayoutNode card = testing::cardTree(size, *measurer_);
  for (double scale : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    const RgbaImage image = pixels(card, size, at(scale));
    // Any text engine draws the same image: the caller's measurer or the thread's own.
    std::string error;
    // Passing the fixture's measurer explicitly must give a PNG byte for byte equal to the
    // overload without one.
    EXPECT_TRUE(renderImage(card, size, at(scale), *measurer_, &error) ==
                png(card, size, at(scale)));
    // At scale 3 the 170-point card is 510 pixels square.
    ASSERT_EQ(image.width, static_cast<int>(170 * scale));
    ASSERT_EQ(image.height, image.width);
    const int last = image.width - 1;
    // Turns points into pixel indices by truncation; at scale 2, alphaAt(167.5, 3) reads pixel
    // (335, 6).
    const auto alphaAt = [&](double x, double y) {
      return image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale))[3];
    };
    // The corners' squares are clear where they lie outside the arc.
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
      EXPECT_EQ(image.pixel(x, y)[3], 0) << x << "," << y;
    }
    // (2, 2) and (167.5, 3) lie inside the corner squares but outside the arc, so they must be
    // fully clear.
    EXPECT_EQ(alphaAt(2, 2), 0);
    EXPECT_EQ(alphaAt(167.5, 3), 0);
    // Inside the arc, along the edges and in the middle the card is opaque.
    EXPECT_EQ(alphaAt(8, 8), 255);
    // Edge midpoints, including x 169.5 which is pixel 169 at scale 1, are opaque, so the clip
    // cuts only the corners and never the straight sides.
    EXPECT_EQ(alphaAt(85, 0), 255);
    EXPECT_EQ(alphaAt(0, 85), 255);
    EXPECT_EQ(alphaAt(169.5, 85), 255);
    EXPECT_EQ(alphaAt(85, 85), 255);
  }
}

TEST_F(RenderImage, NamedColoursFollowTheAppearance) {
  const struct {
    Color color;
    ui::Appearance appearance;
    int red, green, blue;
  } kCases[] = {
      {Color::green(), ui::Appearance::light, 52, 199, 89},
      {Color::green(), ui::Appearance::dark, 48, 209, 88},
      {Color::gray(), ui::Appearance::dark, 142, 142, 147},
      {Color::sRGB(0.025, 0.025, 0.045), ui::Appearance::light, 6, 6, 11},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.color.description());
    const LayoutNode circle = fillNode(ui::LayoutKind::circle, {0, 0, 40, 40}, c.color);
    const RgbaImage image = pixels(circle, {40, 40}, at(2, false, c.appearance));
    // The circle fills 40 by 40 points, so at scale 2 pixel (40, 40) is its centre, away from the
    // anti-aliased rim.
    const std::uint8_t* centre = image.pixel(40, 40);
    EXPECT_EQ(centre[0], c.red);
    EXPECT_EQ(centre[1], c.green);
    EXPECT_EQ(centre[2], c.blue);
    EXPECT_EQ(centre[3], 255);
  }
}

TEST_F(RenderImage, SvgIsAnXmlDocumentInCssPixelsWithTheClip) {
  const ui::Size size{170, 170};
  RenderOptions options;
  options.format = ImageFormat::svg;
  options.scale = 2;  // does not apply to SVG
  // The fixture's png() passes the options through unchanged, so here it returns the SVG text.
  const std::string svg = png(testing::cardTree(size, *measurer_), size, options);
  // rfind from position 0 only matches at the start, so this checks that the document opens with
  // the XML declaration.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  // The width stays 170px although the scale is 2, so the SVG is sized in CSS pixels.
  EXPECT_NE(svg.find("width=\"170px\""), std::string::npos);
  EXPECT_NE(svg.find("viewBox=\"0 0 170 170\""), std::string::npos);
  EXPECT_NE(svg.find("clip-path"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// A host that shows the pixels itself gets exactly what the PNG holds, at any scale and in the
// placeholder's look too.
TEST_F(RenderImage, PixelsAreThePngsPixels) {
  const ui::Size size{170, 170};
  const LayoutNode card = testing::cardTree(size, *measurer_);
  // The third options are redacted and light, so the equality covers the placeholder look as well
  // as plain scales.
  for (const RenderOptions& options : {at(1), at(3), at(2, true, ui::Appearance::light)}) {
    SCOPED_TRACE(options.scale);
    std::string error;
    const auto image = renderPixels(card, size, options, *measurer_, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, static_cast<int>(170 * options.scale));
    // Compares every byte of the RGBA buffers, not only the sizes.
    EXPECT_TRUE(image->pixels == pixels(card, size, options).pixels);
  }
  std::string error;
  // A zero width yields no image and a message instead of an empty buffer.
  EXPECT_FALSE(renderPixels(card, {0, 170}, at(1), *measurer_, &error));
  EXPECT_NE(error.find("cannot be drawn"), std::string::npos) << error;
}

TEST_F(RenderImage, PngDeclaresItsColoursSrgb) {
  const ui::Size size{40, 40};
  const std::string bytes =
      png(fillNode(ui::LayoutKind::color, {0, 0, 40, 40}, Color::green()), size);
  // Straight after the header chunk: length 1, "sRGB", perceptual intent, then its CRC.
  ASSERT_GT(bytes.size(), 50u);
  // Offset 33 is the 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4
  // CRC).
  EXPECT_EQ(bytes.substr(33, 9), std::string("\0\0\0\1sRGB\0", 9));
  EXPECT_EQ(bytes.substr(42, 4), "\xae\xce\x1c\xe9");
  // Searching from offset 42 finds no further "sRGB", so the chunk appears only once.
  EXPECT_EQ(bytes.find("sRGB", 42), std::string::npos);
  // Readers that check every chunk's CRC still read it, to the same pixels.
  std::string error;
  const auto image = decodePng(bytes, &error);
  ASSERT_TRUE(image) << error;
  // Default options render 40 points as 120 pixels, so the default scale is 3.
  EXPECT_EQ(image->width, 120);
}

TEST_F(RenderImage, RedactedTextIsBarsWithoutGlyphs) {
  const ui::Size size{120, 60};
  const ui::Rect frame{10, 10, 100, 40};
  const LayoutNode tree =
      onBackground(size, {textNode(frame, "Connected and more words here",
                                   Font::system(13, FontWeight::bold), Color::white())});

  // Inspects the display list before rasterising, to show that redaction leaves no DrawText item
  // at all.
  const DisplayList list = buildDisplayList(tree, size, at(3, true), *measurer_);
  int bars = 0;
  for (const DisplayItem& item : list) {
    EXPECT_FALSE(std::holds_alternative<DrawText>(item));
    const auto* rect = std::get_if<FillRect>(&item);
    // Only rounded FillRects count as bars; their count must equal the line boxes the measurer
    // gives for the text at the frame's 100-point width.
    if (rect && rect->cornerRadius > 0) ++bars;
  }
  EXPECT_EQ(bars, static_cast<int>(measurer_
                                       ->lineBoxes("Connected and more words here",
                                                   Font::system(13, FontWeight::bold), frame.width,
                                                   std::nullopt)
                                       .size()));
  // The text must wrap to two lines or more, so this count proves one bar per line rather than one
  // per text.
  EXPECT_GE(bars, 2);

  // White glyphs would be far brighter than a bar of white at low opacity over the background.
  const auto brightestInFrame = [&](const RgbaImage& image) {
    int brightest = 0;
    for (int y = 30; y < 150; ++y) {
      for (int x = 30; x < 330; ++x) brightest = std::max<int>(brightest, image.pixel(x, y)[0]);
    }
    return brightest;
  };
  // A white bar at 0.35 opacity over the background red of 0.025 blends to 0.025*0.65 + 0.35 =
  // 0.36625, and 0.36625*255 = 93.4 rounds to 93.
  const int barRed = static_cast<int>(std::lround((0.025 * 0.65 + 0.35) * 255));
  EXPECT_NEAR(brightestInFrame(pixels(tree, size, at(3, true))), barRed, 2);
  // Without redaction the white glyphs push red above 200, far from the 93 of a bar.
  EXPECT_GT(brightestInFrame(pixels(tree, size, at(3))), 200);
}

TEST_F(RenderImage, BadFramesAndUnknownSymbolsDrawNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const ui::Size size{60, 40};
  // A background-only reference; each bad child must leave the PNG byte for byte equal to it.
  const std::string plain = png(onBackground(size, {}), size, at(2));
  const Color white = Color::white();
  // NaN and infinite coordinates or sizes, negative sizes, a span of 2e9 points and an empty rect;
  // each is tried on all four leaf kinds at once.
  const ui::Rect kFrames[] = {
      {nan, 0, 20, 20}, {0, inf, 20, 20},   {0, 0, -20, 20}, {0, 0, 20, -1},
      {0, 0, inf, 20},  {-1e9, 0, 2e9, 40}, {0, 0, 0, 0},
  };
  for (const ui::Rect& frame : kFrames) {
    SCOPED_TRACE(::testing::Message()
                 << frame.x << " " << frame.y << " " << frame.width << " " << frame.height);
    LayoutNode bad = onBackground(size, {fillNode(ui::LayoutKind::color, frame, white),
                                         fillNode(ui::LayoutKind::circle, frame, white),
                                         textNode(frame, "Text", Font::system(13), white),
                                         imageNode(frame, "power", Font::system(13), white)});
    EXPECT_TRUE(png(bad, size, at(2)) == plain);
  }
  // An unknown symbol name on a good frame also adds nothing.
  EXPECT_TRUE(
      png(onBackground(size, {imageNode({10, 10, 20, 20}, "no.such", Font::system(13), white)}),
          size, at(2)) == plain);
}

TEST_F(RenderImage, RefusesSizesItCannotDraw) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Zero, negative, NaN and infinite sizes and scales are refused, and so are scale 100, 4097
  // points at scale 1 and 4096 by 4096 at scale 3, which exceed the pixel budget.
  const struct {
    ui::Size size;
    double scale;
  } kCases[] = {
      {{0, 170}, 3},   {{170, 0}, 3},    {{-170, 170}, 3},  {{nan, 170}, 3},
      {{170, inf}, 3}, {{4097, 10}, 1},  {{4096, 4096}, 3},  // over the pixel budget
      {{170, 170}, 0}, {{170, 170}, -1}, {{170, 170}, nan}, {{170, 170}, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height << " @" << c.scale);
    std::string error;
    // A refusal returns no bytes and always fills the error string.
    EXPECT_FALSE(renderImage(onBackground({10, 10}, {}), c.size, at(c.scale), &error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // 4096 points wide at scale 1 still renders, so the side limit lies between 4096 and 4097
  // pixels.
  EXPECT_TRUE(renderImage(onBackground({10, 10}, {}), {4096, 10}, at(1), &error)) << error;
}

}  // namespace
}  // namespace zelto::render
