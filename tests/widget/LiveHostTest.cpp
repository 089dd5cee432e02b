/*
 * Exercises the live refresh loop with a minimal widget whose provider asks to be reloaded a fixed
 * interval after each timeline. runLive is checked end to end for how many refreshes happen and
 * when. LiveLoop is driven directly through serveUntil, which polls its descriptor and calls
 * dispatch, to check clock steps, a repointed symlinked preferences folder, and the loop's own
 * output not counting as a store change. RecordingSink takes the place of the rendered output and
 * keeps each refresh's reason.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <vector>

#include "host/foundation/FileIO.h"
#include "host/widgetkit/LiveHost.h"
#include "widget/StoreFixture.h"

namespace zelto {
namespace {

using widgetkit::Timeline;
using widgetkit::TimelineProviderContext;
using widgetkit::TimelineReloadPolicy;

// An entry that carries only its date.
struct TickEntry {
  foundation::Date date;
};

// A view that ignores its entry and draws plain white.
struct TickView {
  TickEntry entry;
  ui::View body() const { return ui::Color::white(); }
};

// Asks to be reloaded `interval` seconds after each timeline.
struct IntervalProvider {
  using Entry = TickEntry;
  // Seconds from each timeline's entry to its reload date.
  double interval = 60;
  TickEntry placeholder(const TimelineProviderContext&) const { return {foundation::Date::now()}; }
  void getSnapshot(const TimelineProviderContext&,
                   const std::function<void(TickEntry)>& done) const {
    done({foundation::Date::now()});
  }
  // Each timeline holds one entry dated now and a policy to reload at now plus interval.
  void getTimeline(const TimelineProviderContext&,
                   const std::function<void(Timeline<TickEntry>)>& done) const {
    const auto now = foundation::Date::now();
    done(Timeline<TickEntry>({{now}},
                             TimelineReloadPolicy::after(now.addingTimeInterval(interval))));
  }
};

// Wraps the provider and the view in a static configuration of kind Tick.
widgetkit::WidgetConfiguration intervalWidget(double interval) {
  return widgetkit::StaticConfiguration("Tick", IntervalProvider{interval},
                                        [](const TickEntry& entry) { return TickView{entry}; });
}

TEST(LiveHost, RendersAgainWhenTheReloadDatePasses) {
  testing::StoreFixture store;
  std::string error;
  const auto renderer = widgetkit::WidgetRenderer::create(&error);
  ASSERT_NE(renderer, nullptr) << error;
  // Reloaded a fifth of a second after each timeline.
  const auto configuration = intervalWidget(0.2);

  widgetkit::LiveOptions options;
  options.output = store.preferences().parent_path() / "tick.png";
  // Three refreshes with 0.2 seconds between reloads, one at start and two at reload dates, so at
  // least 0.4 seconds must pass.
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
  // Exactly three: not one more before it stops.
  std::size_t refreshes = 0;
  // Counts each occurrence of the word refresh, searching again from one character past the last
  // match.
  for (std::size_t at = lines.find("refresh "); at != std::string::npos;
       at = lines.find("refresh ", at + 1)) {
    ++refreshes;
  }
  EXPECT_EQ(refreshes, 3u) << lines;
  EXPECT_GE(elapsed, 0.4);  // it waited for each reload date rather than spinning
  EXPECT_TRUE(std::filesystem::exists(options.output));
}

// Records each refresh's reason; optionally writes a file of its own, as `run` does.
class RecordingSink : public widgetkit::LiveSink {
 public:
  explicit RecordingSink(std::filesystem::path output = {}) : output_(std::move(output)) {}
  // Fails only when an output path was given and the atomic write fails; with no output, it
  // records the reason and succeeds.
  bool present(const widgetkit::LiveRefresh& refresh, std::string* error) override {
    reasons.push_back(refresh.reason);
    return output_.empty() ||
           foundation::writeFileAtomically(output_, "card " + std::to_string(refresh.number), error,
                                           foundation::FileDurability::replaceOnly);
  }
  // Names the file the loop must ignore while it watches the preferences folder.
  std::filesystem::path ownOutput() const override { return output_; }
  std::vector<std::string> reasons;

 private:
  std::filesystem::path output_;
};

// Serves the loop as `run` would until it has refreshed `count` times or `limit` has passed.
bool serveUntil(widgetkit::LiveLoop& loop, std::uint64_t count, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (loop.refreshes() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Returns false once the deadline passes, so a test can also assert that no refresh came
    // within a window.
    if (left.count() <= 0) return false;
    pollfd fd{loop.descriptor(), POLLIN, 0};
    // dispatch runs only when the descriptor is readable; a timeout or a failed poll just loops
    // back to check the time.
    if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) loop.dispatch();
  }
  return true;
}

double systemSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// After a clock step, the wait must never exceed the 60 second interval. A step back leaves at
// most 60000 ms whether or not clockChanged is called. A step forward past the reload date leaves
// nothing, and the next refresh served has the reason reload date.
TEST(LiveLoop, AClockStepNeverDelaysTheReloadPastItsInterval) {
  const struct {
    const char* name;
    double step;         // seconds the host's clock jumps after the first refresh
    bool systemNotices;  // whether the loop is told that the clock was set
    long long atMostMs;  // what may be left of the wait afterwards
  } kCases[] = {
      {"stepped back, unnoticed", -3600, false, 60'000},
      {"stepped back, noticed", -3600, true, 60'000},
      {"stepped forward past the reload date", 3600, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::StoreFixture store;
    // The offset is shared with the clock lambda so the test can move the fixture's clock after
    // the loop has started.
    auto offset = std::make_shared<double>(0);
    store.setClock([offset] {
      return foundation::Date::fromTimeIntervalSince1970(systemSeconds() + *offset);
    });
    const auto widget = intervalWidget(60);
    RecordingSink sink;
    std::ostringstream err;
    widgetkit::LiveLoop loop(widget, {}, sink, err);
    ASSERT_TRUE(loop.start()) << err.str();
    ASSERT_TRUE(loop.timeUntilReload());
    EXPECT_GT(loop.timeUntilReload()->count(), 59'000);

    *offset = c.step;
    if (c.systemNotices) loop.clockChanged();
    ASSERT_TRUE(loop.timeUntilReload());
    EXPECT_LE(loop.timeUntilReload()->count(), c.atMostMs);
    if (c.atMostMs == 0) {
      EXPECT_TRUE(serveUntil(loop, 2, std::chrono::seconds(5)));
      EXPECT_EQ(sink.reasons.back(), "reload date");
    }
  }
}

// The store is reached through a symlink. Renaming a new link over it must count as a store
// change. After that, only writes in the new target count, and a write in the old target must
// bring no refresh within 500 ms.
TEST(LiveLoop, FollowsASymlinkedPreferencesFolderWhenItIsRepointed) {
  testing::StoreFixture store;
  const auto root = store.preferences().parent_path();
  const auto first = root / "first", second = root / "second", link = root / "linked";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  std::filesystem::create_directory_symlink(first, link);
  foundation::HostServices services = foundation::hostServices();
  services.preferencesDirectory = link;
  const foundation::ScopedHostServices linked(services);

  const auto widget = intervalWidget(3600);
  RecordingSink sink;
  std::ostringstream err;
  widgetkit::LiveLoop loop(widget, {}, sink, err);
  ASSERT_TRUE(loop.start()) << err.str();

  // Re-point the link the way `ln -sfn` does: a new link renamed over the old one.
  std::filesystem::create_directory_symlink(second, root / "linked.new");
  std::filesystem::rename(root / "linked.new", link);
  ASSERT_TRUE(serveUntil(loop, 2, std::chrono::seconds(5))) << "the new target went unnoticed";
  EXPECT_EQ(sink.reasons.back(), "store changed");

  // Domains written in the new target count; the old target is no longer the store.
  testing::writeFile(second / "group.dev.zelto.test.plist", testing::plistXml({}));
  ASSERT_TRUE(serveUntil(loop, 3, std::chrono::seconds(5))) << "a change in the new target";
  testing::writeFile(first / "group.dev.zelto.test.plist", testing::plistXml({}));
  EXPECT_FALSE(serveUntil(loop, 4, std::chrono::milliseconds(500)));
}

// The sink writes its own output, named like a domain, inside the preferences folder. Because
// ownOutput names that file, its writes must cause no refresh, while a real writeSuite must cause
// exactly one.
TEST(LiveLoop, ItsOwnOutputInThePreferencesFolderIsNoStoreChange) {
  testing::StoreFixture store;
  // An output that even looks like a domain file.
  RecordingSink sink(store.preferences() / "card.plist");
  const auto widget = intervalWidget(3600);
  std::ostringstream err;
  widgetkit::LiveLoop loop(widget, {}, sink, err);
  ASSERT_TRUE(loop.start()) << err.str();
  EXPECT_FALSE(serveUntil(loop, 2, std::chrono::milliseconds(500))) << "it refreshed itself";

  store.writeSuite({});
  EXPECT_TRUE(serveUntil(loop, 2, std::chrono::seconds(5)));
  EXPECT_EQ(sink.reasons, (std::vector<std::string>{"start", "store changed"}));
}

}  // namespace
}  // namespace zelto
