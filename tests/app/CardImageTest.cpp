/*
 * Renders six cards, covering both families, both languages, and running, stopped and placeholder
 * entries, at scale 2. Each PNG is compared with a stored reference image under its case's name.
 */
#include <gtest/gtest.h>

#include "app/ZeltoStatusWidget.h"
#include "host/widgetkit/HostOutput.h"
#include "host/widgetkit/WidgetRenderer.h"
#include "support/GoldenImage.h"
#include "support/StoreFixture.h"

namespace zelto {
namespace {

using testing::PlistValue;
using widgetkit::EntryRequest;

// The card as the host draws it, against reference images in tests/app/golden.
TEST(CardImage, MatchesTheReferenceImages) {
  std::string error;
  const auto renderer = widgetkit::WidgetRenderer::create(&error);
  ASSERT_NE(renderer, nullptr) << error;
  const auto configuration = ZeltoStatusWidget{}.body();

  const struct {
    const char* name;
    widgetkit::WidgetFamily family;
    const char* language;
    EntryRequest request;
    bool running;
  } kCases[] = {
      {"small-running-en", widgetkit::WidgetFamily::systemSmall, "en", EntryRequest::timeline,
       true},
      {"small-stopped-ru", widgetkit::WidgetFamily::systemSmall, "ru", EntryRequest::timeline,
       false},
      {"medium-running-ru", widgetkit::WidgetFamily::systemMedium, "ru", EntryRequest::timeline,
       true},
      {"medium-stopped-en", widgetkit::WidgetFamily::systemMedium, "en", EntryRequest::timeline,
       false},
      {"small-placeholder", widgetkit::WidgetFamily::systemSmall, "en", EntryRequest::placeholder,
       false},
      {"medium-placeholder", widgetkit::WidgetFamily::systemMedium, "ru", EntryRequest::placeholder,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case keeps that case's languages and suite apart from the others.
    testing::StoreFixture store;
    store.setLanguages({c.language});
    // Stopped cases write no keys. In running cases the diagnostics hold two objects whose status
    // counts as available and one empty object that is only checked, so their cards read 2/3.
    if (c.running) {
      store.writeSuite({{"qorvexVPNRunning", PlistValue::boolean(true)},
                        {"activeStrategyName", PlistValue::string("Balanced")},
                        {"ZeltoDPI.lastDiagnostics.v1",
                         PlistValue::data(R"([{"status":"reachable"},{"status":"partial"},{}])")}});
    }
    widgetkit::Placement placement;
    placement.family = c.family;
    // Scale 2 replaces the placement's default of 3, and the reference images are compared at this
    // scale.
    placement.scale = 2;
    const auto entry = *widgetkit::requestEntry(configuration, c.request, {}, nullptr);
    const auto png = renderer->image(entry, placement, render::ImageFormat::png,
                                     c.request == EntryRequest::placeholder, &error);
    ASSERT_TRUE(png) << error;
    EXPECT_TRUE(render::testing::matchesGolden(*png, c.name, "tests/app/golden"));
  }
}

}  // namespace
}  // namespace zelto
