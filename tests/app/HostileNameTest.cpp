#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/ZeltoStatusWidget.h"
#include "host/render/Image.h"
#include "host/render/PangoTextMeasurer.h"
#include "host/widgetkit/HostOutput.h"
#include "host/widgetkit/WidgetRenderer.h"
#include "support/StoreFixture.h"

namespace zelto {
namespace {

const ui::LayoutNode* findText(const ui::LayoutNode& node, const std::string& text) {
  if (node.text && node.text->text == text) return &node;
  for (const auto& child : node.children) {
    if (const auto* found = findText(child, text)) return found;
  }
  return nullptr;
}

// Whatever the app stored as the strategy name, the card shows it on one line, inside the card.
TEST(HostileStrategyName, RendersOnOneLineInsideTheCard) {
  std::string error;
  const auto renderer = widgetkit::WidgetRenderer::create(&error);
  ASSERT_NE(renderer, nullptr) << error;
  testing::StoreFixture store;

  const std::string kNames[] = {
      "Balanced",
      std::string(5000, 'M'),
      "שלום עולם مرحبا بالعالم",                             // right to left
      "🛡️🚀👨‍👩‍👧‍👦 fast 🇷🇺",  // emoji, joiners, flags
      "Z\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85\xCC\x86\xCC\x87 "
      "a\xCC\x88\xCC\x88\xCC\x88",                           // marks
      "line one\nline two\rthree\tfour\x01\x7F",             // control characters
      "bad \xFF\xFE bytes \xC3 and \xED\xA0\x80 surrogate",  // invalid UTF-8
      "\xE2\x80\xAE reversed override \xE2\x80\xAC",         // bidi controls
      std::string("nul\0inside", 10),
  };
  widgetkit::Placement placement;
  placement.family = widgetkit::WidgetFamily::systemSmall;
  placement.screen = *widgetkit::screenNamed("phone-xs");
  placement.scale = 2;

  const auto layOut = [&](const std::string& name) {
    const ZeltoWidgetEntry entry{foundation::Date::now(), true, name, 2, 2};
    const widgetkit::AnyEntry any = widgetkit::eraseEntry(entry, &ZeltoStatusWidget::content);
    return std::make_pair(any, renderer->layout(any, placement));
  };
  const auto [plain, plainLayout] = layOut("Balanced");
  const double oneLine = findText(plainLayout, "Balanced")->frame.height;

  for (const std::string& name : kNames) {
    SCOPED_TRACE(::testing::PrintToString(name.substr(0, 40)));
    const auto [entry, root] = layOut(name);
    const ui::LayoutNode* line = findText(root, name);
    ASSERT_NE(line, nullptr);
    // One line; fallback fonts for other scripts may be a little taller or shorter.
    EXPECT_GT(line->frame.height, 0.5 * oneLine);
    EXPECT_LT(line->frame.height, 1.6 * oneLine);
    EXPECT_GE(line->frame.x, 14);
    EXPECT_LE(line->frame.maxX(), placement.size().width - 14);

    const auto png = renderer->image(entry, placement, render::ImageFormat::png, false, &error);
    ASSERT_TRUE(png) << error;
    const auto image = render::decodePng(*png, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, 282);
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ(image->pixel(0, 0)[3], 0);
    EXPECT_EQ(image->pixel(image->width - 1, image->height - 1)[3], 0);
  }
}

// A name of ten megabytes draws the same card as its first thousand characters: only a bounded
// beginning is kept for layout and shaping, and the line is cut with "…" well before that.
TEST(HostileStrategyName, AHugeNameDrawsLikeItsBeginning) {
  std::string error;
  const auto renderer = widgetkit::WidgetRenderer::create(&error);
  ASSERT_NE(renderer, nullptr) << error;
  testing::StoreFixture store;
  std::string huge;
  while (huge.size() < (std::size_t{10} << 20)) huge += "Сбалансированная Balanced ";
  widgetkit::Placement placement;
  placement.family = widgetkit::WidgetFamily::systemMedium;
  const auto draw = [&](const std::string& name, ui::LayoutNode* root) {
    const ZeltoWidgetEntry entry{foundation::Date::fromTimeIntervalSince1970(0), false, name, 1, 2};
    const auto any = widgetkit::eraseEntry(entry, &ZeltoStatusWidget::content);
    *root = renderer->layout(any, placement);
    return renderer->image(any, placement, render::ImageFormat::png, false, &error);
  };
  ui::LayoutNode hugeRoot;
  ui::LayoutNode shortRoot;
  const auto hugeImage = draw(huge, &hugeRoot);
  const auto shortImage = draw(huge.substr(0, 1000), &shortRoot);
  ASSERT_TRUE(hugeImage && shortImage) << error;
  EXPECT_TRUE(*hugeImage == *shortImage);
  const std::function<std::size_t(const ui::LayoutNode&)> longestText =
      [&](const ui::LayoutNode& node) {
        std::size_t longest = node.text ? node.text->text.size() : 0;
        for (const auto& child : node.children) longest = std::max(longest, longestText(child));
        return longest;
      };
  EXPECT_LE(longestText(hugeRoot), render::kMaxShownTextBytes);
}

}  // namespace
}  // namespace zelto
