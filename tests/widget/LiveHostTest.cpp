#include <gtest/gtest.h>

#include <sstream>

#include "host/widgetkit/LiveHost.h"
#include "widget/StoreFixture.h"

namespace zelto {
namespace {

using widgetkit::Timeline;
using widgetkit::TimelineProviderContext;
using widgetkit::TimelineReloadPolicy;

struct TickEntry {
  foundation::Date date;
};

// Asks to be reloaded a fifth of a second after each timeline.
struct QuickProvider {
  using Entry = TickEntry;
  TickEntry placeholder(const TimelineProviderContext&) const { return {foundation::Date::now()}; }
  void getSnapshot(const TimelineProviderContext&,
                   const std::function<void(TickEntry)>& done) const {
    done({foundation::Date::now()});
  }
  void getTimeline(const TimelineProviderContext&,
                   const std::function<void(Timeline<TickEntry>)>& done) const {
    const auto now = foundation::Date::now();
    done(Timeline<TickEntry>({{now}}, TimelineReloadPolicy::after(now.addingTimeInterval(0.2))));
  }
};

struct TickView {
  TickEntry entry;
  ui::View body() const { return ui::Color::white(); }
};

TEST(LiveHost, RendersAgainWhenTheReloadDatePasses) {
  testing::StoreFixture store;
  std::string error;
  const auto renderer = widgetkit::WidgetRenderer::create(&error);
  ASSERT_NE(renderer, nullptr) << error;
  const auto configuration = widgetkit::StaticConfiguration(
      "Tick", QuickProvider{}, [](const TickEntry& entry) { return TickView{entry}; });

  widgetkit::LiveOptions options;
  options.output = store.preferences().parent_path() / "tick.png";
  options.maxRefreshes = 3;
  options.placement.scale = 1;
  std::ostringstream out, err;
  const auto start = foundation::Date::now();
  EXPECT_EQ(widgetkit::runLive(configuration, *renderer, options, out, err), 0) << err.str();
  const double elapsed =
      foundation::Date::now().timeIntervalSince1970() - start.timeIntervalSince1970();

  const std::string lines = out.str();
  EXPECT_NE(lines.find("refresh 1 (start)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("refresh 2 (reload date)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("refresh 3 (reload date)"), std::string::npos) << lines;
  EXPECT_GE(elapsed, 0.4);  // it waited for each reload date rather than spinning
  EXPECT_TRUE(std::filesystem::exists(options.output));
}

}  // namespace
}  // namespace zelto
