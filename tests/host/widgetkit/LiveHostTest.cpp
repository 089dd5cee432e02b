/*
 * Exercises the live widget host: runLive end to end with a real renderer, and LiveLoop driven by
 * hand through its descriptor, dispatch, start, clockChanged and its timing queries.
 * IntervalProvider asks for a reload a set number of seconds after each timeline, which lets the
 * tests tell reload-date refreshes from store changes, and RecordingSink logs every refresh by its
 * reason. The loop's clock is either the store fixture's clock shifted by an offset, or a
 * TestClock it reads through its Options, so timers fire only when the test moves time. Helpers
 * poll the loop's descriptor before each dispatch, so store changes reach the loop as they would
 * in the real host.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "host/foundation/FileIO.h"
#include "host/foundation/StoreWatch.h"
#include "host/foundation/UserDefaults.h"
#include "host/widgetkit/LiveHost.h"
#include "support/StoreFixture.h"

namespace zelto {
namespace {

using widgetkit::Timeline;
using widgetkit::TimelineProviderContext;
using widgetkit::TimelineReloadPolicy;

// A timeline entry that carries only its date.
struct TickEntry {
  foundation::Date date;
};

// Its body is plain white whatever the entry holds, so rendering never depends on the entry's
// contents.
struct TickView {
  TickEntry entry;
  ui::View body() const { return ui::Color::white(); }
};

// Asks to be reloaded `interval` seconds after each timeline.
struct IntervalProvider {
  using Entry = TickEntry;
  // Seconds from a timeline's creation to its reload date; intervalWidget sets it.
  double interval = 60;
  // The placeholder and the snapshot both use the current time; only getTimeline sets a reload
  // policy.
  TickEntry placeholder(const TimelineProviderContext&) const { return {foundation::Date::now()}; }
  void getSnapshot(const TimelineProviderContext&,
                   const std::function<void(TickEntry)>& done) const {
    done({foundation::Date::now()});
  }
  void getTimeline(const TimelineProviderContext&,
                   const std::function<void(Timeline<TickEntry>)>& done) const {
    // Reads the app group's domain as the real widget does: that domain is its store.
    [[maybe_unused]] const auto store =
        foundation::UserDefaults::initWithSuiteName(testing::kAppGroup);
    const auto now = foundation::Date::now();
    // One entry at now, with a reload date interval seconds later: with interval 60 and a timeline
    // made at t, the loop is asked to refresh at t + 60.
    done(Timeline<TickEntry>({{now}},
                             TimelineReloadPolicy::after(now.addingTimeInterval(interval))));
  }
};

// Wraps IntervalProvider in a static configuration named Tick whose view is TickView, so every
// test widget differs only in its reload interval.
widgetkit::WidgetConfiguration intervalWidget(double interval) {
  return widgetkit::StaticConfiguration("Tick", IntervalProvider{interval},
                                        [](const TickEntry& entry) { return TickView{entry}; });
}

// runLive is capped at three refreshes: the first is the start and the next two come from reload
// dates 0.2 s apart, so at least 0.4 s must pass before it returns 0.
TEST(LiveHost, RendersAgainWhenTheReloadDatePasses) {
  testing::StoreFixture store;
  std::string error;
  const auto renderer = widgetkit::WidgetRenderer::create(&error);
  ASSERT_NE(renderer, nullptr) << error;
  // Reloaded a fifth of a second after each timeline.
  const auto configuration = intervalWidget(0.2);

  widgetkit::LiveOptions options;
  // The card image goes beside the fixture's preferences folder, not inside it.
  options.output = store.preferences().parent_path() / "tick.png";
  options.maxRefreshes = 3;
  options.placement.scale = 1;
  std::ostringstream out, err;
  const auto start = foundation::Date::now();
  // A nonzero result fails the test, and err carries runLive's own diagnostics into the failure
  // message.
  EXPECT_EQ(widgetkit::runLive(configuration, *renderer, options, out, err), 0) << err.str();
  const double elapsed =
      foundation::Date::now().timeIntervalSince1970() - start.timeIntervalSince1970();

  const std::string lines = out.str();
  EXPECT_NE(lines.find("refresh 1 (start)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("refresh 2 (reload date)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("refresh 3 (reload date)"), std::string::npos) << lines;
  // Exactly three: not one more before it stops.
  std::size_t refreshes = 0;
  // Counts each occurrence of "refresh " in the output, searching from one past the last match so
  // that no match is counted twice.
  for (std::size_t at = lines.find("refresh "); at != std::string::npos;
       at = lines.find("refresh ", at + 1)) {
    ++refreshes;
  }
  EXPECT_EQ(refreshes, 3u) << lines;
  EXPECT_GE(elapsed, 0.4);  // it waited for each reload date rather than spinning
  // The renderer has written the card image to the output path.
  EXPECT_TRUE(std::filesystem::exists(options.output));
}

// Records each refresh's reason; optionally writes a file of its own, as `run` does.
class RecordingSink : public widgetkit::LiveSink {
 public:
  explicit RecordingSink(std::filesystem::path output = {}) : output_(std::move(output)) {}
  // Logs the reason, then writes "card N" atomically if an output path was given; the write's
  // result is returned, so a failed write reports failure to the loop.
  bool present(const widgetkit::LiveRefresh& refresh, std::string* error) override {
    reasons.push_back(refresh.reason);
    return output_.empty() ||
           foundation::writeFileAtomically(output_, "card " + std::to_string(refresh.number), error,
                                           foundation::FileDurability::replaceOnly);
  }
  std::vector<std::string> reasons;

 private:
  std::filesystem::path output_;
};

// Serves the loop as `run` would until it has refreshed `count` times or `limit` has passed.
bool serveUntil(widgetkit::LiveLoop& loop, std::uint64_t count, std::chrono::milliseconds limit) {
  // The deadline uses the steady clock, so a step of the wall clock cannot stretch or cut the
  // wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (loop.refreshes() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Out of time before enough refreshes: report false instead of blocking.
    if (left.count() <= 0) return false;
    pollfd fd{loop.descriptor(), POLLIN, 0};
    // Dispatches only when the descriptor is readable; a timeout or a failed poll just loops back
    // and checks the deadline again.
    if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) loop.dispatch();
  }
  return true;
}

// Creates a loop with an empty second argument; when creation fails, the error text is recorded as
// a test failure and null is returned.
std::unique_ptr<widgetkit::LiveLoop> makeLoop(const widgetkit::WidgetConfiguration& widget,
                                              widgetkit::LiveSink& sink, std::ostream& err,
                                              widgetkit::LiveLoop::Options options = {}) {
  std::string error;
  auto loop = widgetkit::LiveLoop::create(widget, {}, sink, err, &error, std::move(options));
  if (!loop) ADD_FAILURE() << error;
  return loop;
}

// The loop's clock, moved on by the test.
struct TestClock {
  // Shared, so that the lambda built by options() and this clock see the same time point, and
  // advance moves the loop's clock even after the options were handed to the loop.
  std::shared_ptr<widgetkit::LiveLoop::Clock::time_point> time =
      std::make_shared<widgetkit::LiveLoop::Clock::time_point>(widgetkit::LiveLoop::Clock::now());
  void advance(std::chrono::milliseconds by) { *time += by; }
  widgetkit::LiveLoop::Options options() const {
    widgetkit::LiveLoop::Options options;
    // Captures the shared pointer by value, so the time point lives as long as the loop keeps its
    // Options.
    options.now = [time = time] { return *time; };
    return options;
  }
};

// Waits (at most five seconds) until the loop has news, then lets it handle them; the loop's
// clock does not move.
bool dispatchWhenReady(widgetkit::LiveLoop& loop) {
  pollfd fd{loop.descriptor(), POLLIN, 0};
  // Zero or less from poll means a timeout or an error, and then the loop is not dispatched.
  if (::poll(&fd, 1, 5000) <= 0) return false;
  loop.dispatch();
  return true;
}

// Wall-clock seconds since the epoch; the fixture's clock in the clock-step test adds an offset to
// them.
double systemSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The reload is 60 s away when the store's clock jumps by step seconds. An hour back must leave at
// most 60 s to wait, whether or not clockChanged is called; an hour forward, past the reload date,
// must leave nothing, and the next served refresh must be the reload.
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
    // Shared with the clock lambda, so assigning it later moves the clock without installing it
    // again.
    auto offset = std::make_shared<double>(0);
    store.setClock([offset] {
      return foundation::Date::fromTimeIntervalSince1970(systemSeconds() + *offset);
    });
    const auto widget = intervalWidget(60);
    RecordingSink sink;
    std::ostringstream err;
    const auto loop = makeLoop(widget, sink, err);
    ASSERT_TRUE(loop->start()) << err.str();
    ASSERT_TRUE(loop->timeUntilReload());
    // Right after start, nearly the full 60 s remain, which is more than 59 000 ms.
    EXPECT_GT(loop->timeUntilReload()->count(), 59'000);

    *offset = c.step;
    // Only the noticed cases tell the loop; the unnoticed case relies on the loop finding the step
    // for itself.
    if (c.systemNotices) loop->clockChanged();
    ASSERT_TRUE(loop->timeUntilReload());
    EXPECT_LE(loop->timeUntilReload()->count(), c.atMostMs);
    if (c.atMostMs == 0) {
      // The reload date has already passed, so the second refresh must come from it and not from
      // the store.
      EXPECT_TRUE(serveUntil(*loop, 2, std::chrono::seconds(5)));
      EXPECT_EQ(sink.reasons.back(), "reload date");
    }
  }
}

// The preferences folder is a symlink to first. Replacing the link with one to second must count
// as a store change; after that, writes in second count and writes in first do not.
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
  const auto loop = makeLoop(widget, sink, err);
  ASSERT_TRUE(loop->start()) << err.str();

  // Re-point the link the way `ln -sfn` does: a new link renamed over the old one.
  std::filesystem::create_directory_symlink(second, root / "linked.new");
  // rename puts the new link over the old one in one step, so the path never stops existing.
  std::filesystem::rename(root / "linked.new", link);
  ASSERT_TRUE(serveUntil(*loop, 2, std::chrono::seconds(5))) << "the new target went unnoticed";
  EXPECT_EQ(sink.reasons.back(), "store changed");

  // Domains written in the new target count; the old target is no longer the store.
  testing::writeFile(second / "group.dev.zelto.test.plist", testing::plistXml({}));
  // A domain written in the new target brings a third refresh.
  ASSERT_TRUE(serveUntil(*loop, 3, std::chrono::seconds(5))) << "a change in the new target";
  testing::writeFile(first / "group.dev.zelto.test.plist", testing::plistXml({}));
  // There must be no fourth refresh within 300 ms, because the old target is no longer watched.
  EXPECT_FALSE(serveUntil(*loop, 4, std::chrono::milliseconds(300)));
}

// Writes the app group's domain afresh (replaced atomically, as the tools write) with `n` in it.
void writeStore(const testing::StoreFixture& store, int n) {
  // The domain file is the app group name with .plist, directly inside the preferences folder.
  const auto file = store.preferences() / (std::string(testing::kAppGroup) + ".plist");
  ASSERT_TRUE(foundation::writeFileAtomically(
      file, testing::plistXml({{"n", testing::PlistValue::integer(n)}})));
}

// Each spelling of the same folder (trailing slashes, dot segments, or relative to the working
// folder) must be watched as the store itself: an idle loop wakes no sooner than the hourly
// reload, and a domain write brings a "store changed" refresh.
TEST(LiveLoop, SeesTheStoreHoweverTheFolderIsSpelled) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    std::function<fs::path(const fs::path&)> spell;  // from the folder
    bool fromInside;                                 // the working folder is the folder
  } kCases[] = {
      {"DIR/", [](const fs::path& dir) { return fs::path(dir.string() + "/"); }, false},
      {"DIR/.", [](const fs::path& dir) { return dir / "."; }, false},
      {"DIR/../DIR//",
       [](const fs::path& dir) { return fs::path((dir / ".." / dir.filename()).string() + "//"); },
       false},
      {".", [](const fs::path&) { return fs::path("."); }, true},
      {"./", [](const fs::path&) { return fs::path("./"); }, true},
  };
  const fs::path home = fs::current_path();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::StoreFixture store;
    // For the relative spellings, the working folder becomes the preferences folder; it is set
    // back to home at the end of each case.
    if (c.fromInside) fs::current_path(store.preferences());
    foundation::HostServices services = foundation::hostServices();
    services.preferencesDirectory = c.spell(store.preferences());
    const foundation::ScopedHostServices spelled(services);
    const auto widget = intervalWidget(3600);
    RecordingSink sink;
    std::ostringstream err;
    const auto loop = makeLoop(widget, sink, err);
    ASSERT_TRUE(loop->start()) << err.str();
    // A wake no sooner than 59 minutes away means the 3600 s reload is the only thing pending.
    EXPECT_FALSE(loop->timeUntilWake() < std::chrono::minutes(59)) << "it wakes while idle";
    writeStore(store, 1);
    EXPECT_TRUE(serveUntil(*loop, 2, std::chrono::seconds(5))) << "the change went unseen";
    // The refresh came from the store, not from the reload date.
    EXPECT_EQ(sink.reasons.back(), "store changed");
    fs::current_path(home);
  }
}

TEST(LiveLoop, FollowsADomainFileThatIsALink) {
  namespace fs = std::filesystem;
  testing::StoreFixture store;
  const auto root = store.preferences().parent_path();
  const auto first = root / "first" / "state.plist", second = root / "second" / "state.plist";
  const auto domain = store.preferences() / (std::string(testing::kAppGroup) + ".plist");
  int n = 0;
  // Each write stores the next n, so every call changes the file's contents.
  const auto write = [&](const fs::path& file) {
    ASSERT_TRUE(foundation::writeFileAtomically(
        file, testing::plistXml({{"n", testing::PlistValue::integer(++n)}})));
  };
  fs::create_directories(first.parent_path());
  fs::create_directories(second.parent_path());
  write(first);
  write(second);
  // The domain file becomes a link to first's state.plist, which already holds n = 1.
  fs::create_symlink(first, domain);

  const auto widget = intervalWidget(3600);
  RecordingSink sink;
  std::ostringstream err;
  const auto loop = makeLoop(widget, sink, err);
  ASSERT_TRUE(loop->start()) << err.str();

  write(first);  // replaced in its own folder, through no link
  ASSERT_TRUE(serveUntil(*loop, 2, std::chrono::seconds(5))) << "a change of the link's target";
  // The link re-pointed as `ln -sf` does: a new link renamed over the old one.
  fs::create_symlink(second, store.preferences() / "new-link");
  fs::rename(store.preferences() / "new-link", domain);
  // Re-pointing the link counts as a change even though neither target was written.
  ASSERT_TRUE(serveUntil(*loop, 3, std::chrono::seconds(5))) << "the re-pointed link";
  write(second);
  // After re-pointing, the loop watches the new target's folder.
  ASSERT_TRUE(serveUntil(*loop, 4, std::chrono::seconds(5))) << "a change of the new target";
  write(first);
  // A write to the old target must bring no fifth refresh within 300 ms.
  EXPECT_FALSE(serveUntil(*loop, 5, std::chrono::milliseconds(300))) << "the old target";
  EXPECT_EQ(sink.reasons.back(), "store changed");
}

// Writes that are not the widget's own domain must not refresh: another domain, a name that only
// starts like the domain, the domain's lock file, and the sink's own card written through a link
// into the folder. Afterwards, a real domain write brings exactly one "store changed".
TEST(LiveLoop, OnlyTheWidgetsOwnDomainIsAStoreChange) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    std::function<void(testing::StoreFixture&)> write;
  } kCases[] = {
      {"nothing but its own output, led into the folder by a link", [](auto&) {}},
      {"another domain", [](auto& store) { store.writeDomain("other.domain", {}); }},
      {"a file named like the domain and more",
       [](auto& store) { store.writeDomain(std::string(testing::kAppGroup) + ".plist.bak", {}); }},
      {"the domain's lock file",
       [](auto& store) {
         testing::writeFile(
             store.preferences() / ("." + std::string(testing::kAppGroup) + ".plist.lock"), "");
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::StoreFixture store;
    const auto root = store.preferences().parent_path();
    // out leads into the preferences folder, so every card the sink writes lands beside the
    // domain.
    fs::create_directory_symlink(store.preferences(), root / "out");
    // Each refresh writes the card through the link into the preferences folder.
    RecordingSink sink(root / "out" / "card.plist");
    const auto widget = intervalWidget(3600);
    std::ostringstream err;
    const auto loop = makeLoop(widget, sink, err);
    ASSERT_TRUE(loop->start()) << err.str();
    c.write(store);
    // No second refresh within 300 ms, not even from the sink's own card write at start.
    EXPECT_FALSE(serveUntil(*loop, 2, std::chrono::milliseconds(300))) << "it refreshed";
    writeStore(store, 1);
    // The real domain write is still seen after the ignored ones.
    EXPECT_TRUE(serveUntil(*loop, 2, std::chrono::seconds(5)));
    // The reasons are exactly these two, so nothing ignored slipped in between.
    EXPECT_EQ(sink.reasons, (std::vector<std::string>{"start", "store changed"}));
  }
}

// Holds the process's descriptor limit down to `free` more descriptors while it lives.
class DescriptorLimit {
 public:
  // Opens max(free, 1) probe descriptors to learn which numbers come next, then sets the soft
  // limit just above them. With free = 0 and a first probe of 5, the limit is 5, so no new
  // descriptor fits; with free = 3 and probes 5, 6 and 7, the limit is 8, so three more fit.
  explicit DescriptorLimit(int free) {
    ::getrlimit(RLIMIT_NOFILE, &previous_);
    std::vector<int> probes;
    for (int i = 0; i < std::max(free, 1); ++i) probes.push_back(::open("/dev/null", O_RDONLY));
    rlimit limit = previous_;
    limit.rlim_cur = static_cast<rlim_t>(free == 0 ? probes.front() : probes.back() + 1);
    for (int fd : probes) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Restores the limit that was in force before, so later tests can open descriptors freely.
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &previous_); }

 private:
  rlimit previous_{};
};

// With no free descriptors, create fails with a set-up error. With exactly three, create succeeds,
// but start says it cannot watch the store and looks every kPollInterval instead, so a write is
// seen only once the loop's clock has moved one poll interval.
TEST(LiveLoop, ASetUpThatFailsIsAnErrorAndAWatchThatFailsIsSaidAndReplacedByLooking) {
  testing::StoreFixture store;
  const auto widget = intervalWidget(3600);
  RecordingSink sink;
  std::ostringstream err;
  TestClock clock;
  {
    const DescriptorLimit none(0);
    std::string error;
    EXPECT_EQ(widgetkit::LiveLoop::create(widget, {}, sink, err, &error), nullptr);
    EXPECT_NE(error.find("cannot set up the live loop"), std::string::npos) << error;
  }
  std::unique_ptr<widgetkit::LiveLoop> loop;
  {
    // The loop's own three descriptors, and none for watching the store.
    const DescriptorLimit three(3);
    std::string error;
    loop = widgetkit::LiveLoop::create(widget, {}, sink, err, &error, clock.options());
    ASSERT_NE(loop, nullptr) << error;
  }
  ASSERT_TRUE(loop->start());
  // A watch that fails is reported on err, but start still succeeds.
  EXPECT_NE(err.str().find("cannot watch the store for changes"), std::string::npos) << err.str();
  // The next wake is the polling look, not the hourly reload.
  EXPECT_EQ(loop->timeUntilWake(), foundation::StoreWatch::kPollInterval);
  writeStore(store, 1);
  // The clock has not moved, so the look is not due yet and the write goes unseen.
  loop->dispatch();
  EXPECT_EQ(loop->refreshes(), 1u);
  // Moving one poll interval makes the look due; this dispatch finds the changed domain.
  clock.advance(foundation::StoreWatch::kPollInterval);
  loop->dispatch();
  EXPECT_EQ(sink.reasons, (std::vector<std::string>{"start", "store changed"}));
}

// Overflows the kernel's notification queue with writes to other files only; the overflow itself
// must count as a store change, because any change may be among the lost events.
TEST(LiveLoop, ChangesLostToAFullNotificationQueueCountAsAChange) {
  testing::StoreFixture store;
  const auto widget = intervalWidget(3600);
  RecordingSink sink;
  std::ostringstream err;
  const auto loop = makeLoop(widget, sink, err);
  ASSERT_TRUE(loop->start()) << err.str();
  long long queue = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
  // A very long queue would take too long to fill, so the test is skipped.
  if (queue > 1'000'000) GTEST_SKIP() << "the notification queue is too long to fill";
  // Two other files written in turn, so that the kernel cannot merge their events.
  for (long long i = 0; i <= queue + 16; ++i) {
    const auto file = store.preferences() / (i % 2 ? "a.plist" : "b.plist");
    ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  }
  EXPECT_TRUE(serveUntil(*loop, 2, std::chrono::seconds(5))) << "the lost events were ignored";
}

// The first write is shown at once. Two writes right after fall within a burst and are held until
// kBurstWindow passes on the loop's clock, which gives one more refresh; another second brings
// nothing, and the next wake is the hourly reload.
TEST(LiveLoop, AStoreChangeIsShownAtOnceAndABurstCostsOneMoreRefresh) {
  testing::StoreFixture store;
  const auto widget = intervalWidget(3600);
  RecordingSink sink;
  std::ostringstream err;
  TestClock clock;
  const auto loop = makeLoop(widget, sink, err, clock.options());
  ASSERT_TRUE(loop->start()) << err.str();

  writeStore(store, 1);
  ASSERT_TRUE(dispatchWhenReady(*loop));
  // Two refreshes means start plus the first write, with no wait.
  EXPECT_EQ(loop->refreshes(), 2u) << "the first change waited";
  writeStore(store, 2);
  writeStore(store, 3);
  ASSERT_TRUE(dispatchWhenReady(*loop));
  // The writes inside the burst are held, and the next wake is the end of the burst window.
  EXPECT_EQ(loop->refreshes(), 2u) << "a change within the burst was not held back";
  EXPECT_EQ(loop->timeUntilWake(), widgetkit::LiveLoop::kBurstWindow);
  clock.advance(widgetkit::LiveLoop::kBurstWindow);
  loop->dispatch();
  // The burst's end shows the latest state in a single refresh.
  EXPECT_EQ(loop->refreshes(), 3u) << "the burst's end was not shown";
  clock.advance(std::chrono::seconds(1));
  loop->dispatch();
  // Nothing is pending after the burst, so moving the clock again brings no refresh.
  EXPECT_EQ(loop->refreshes(), 3u);
  EXPECT_FALSE(loop->timeUntilWake() < std::chrono::minutes(58)) << "it wakes while idle";
}

// Ten writes, 30 ms of loop time apart, span 300 ms. Steady writes must not keep putting the
// refresh off: there must be at least six refreshes, and at most the start, one for each burst
// window in 300 ms, and one more.
TEST(LiveLoop, SteadyWritesNeverPutTheRefreshOff) {
  testing::StoreFixture store;
  const auto widget = intervalWidget(3600);
  RecordingSink sink;
  std::ostringstream err;
  TestClock clock;
  const auto loop = makeLoop(widget, sink, err, clock.options());
  ASSERT_TRUE(loop->start()) << err.str();
  // A write every 30 ms of the loop's clock for 300 ms: each burst ends in a refresh.
  for (int n = 1; n <= 10; ++n) {
    writeStore(store, n);
    // Each write is dispatched as soon as the descriptor is ready, before the clock moves.
    ASSERT_TRUE(dispatchWhenReady(*loop));
    clock.advance(std::chrono::milliseconds(30));
  }
  // A last dispatch after the final advance lets a burst that is due end in its refresh.
  loop->dispatch();
  EXPECT_GE(loop->refreshes(), 6u);
  EXPECT_LE(loop->refreshes(), 1u + 300 / widgetkit::LiveLoop::kBurstWindow.count() + 1);
}

// The preferences folder does not exist yet, so the loop looks for it every kRetryInterval.
// Creating it together with the domain changes nothing one millisecond before the interval and
// brings a store change at the interval; after that the loop stops looking and waits for the
// hourly reload.
TEST(LiveLoop, LooksForAMissingFolderAgainOnTheRetryInterval) {
  testing::StoreFixture store;
  const auto later = store.preferences().parent_path() / "later" / "Preferences";
  foundation::HostServices services = foundation::hostServices();
  services.preferencesDirectory = later;
  const foundation::ScopedHostServices missing(services);
  const auto widget = intervalWidget(3600);
  RecordingSink sink;
  std::ostringstream err;
  TestClock clock;
  const auto loop = makeLoop(widget, sink, err, clock.options());
  ASSERT_TRUE(loop->start()) << err.str();
  EXPECT_EQ(loop->timeUntilWake(), foundation::StoreWatch::kRetryInterval);

  testing::writeFile(later / (std::string(testing::kAppGroup) + ".plist"), testing::plistXml({}));
  // One millisecond short of the retry interval: no look yet, so there is still one refresh.
  clock.advance(foundation::StoreWatch::kRetryInterval - std::chrono::milliseconds(1));
  loop->dispatch();
  EXPECT_EQ(loop->refreshes(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  loop->dispatch();
  // The folder found at the retry counts as a store change.
  EXPECT_EQ(sink.reasons, (std::vector<std::string>{"start", "store changed"}));
  EXPECT_FALSE(loop->timeUntilWake() < std::chrono::minutes(59)) << "it still looks";
}

}  // namespace
}  // namespace zelto
