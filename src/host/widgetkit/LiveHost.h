// The live host: one loop that asks the widget for a timeline, hands its entry to a sink, and asks
// again when the reload date passes or a preference domain changes. `run` drives it with poll()
// and a file sink; a desktop host drives the same loop from its toolkit's main loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/render/Renderer.h"
#include "host/widgetkit/RefreshCommand.h"
#include "host/widgetkit/StatusLine.h"
#include "host/widgetkit/WidgetConfiguration.h"
#include "host/widgetkit/WidgetRenderer.h"

namespace zelto::widgetkit {

// One refresh as the loop hands it to a sink.
struct LiveRefresh {
  std::uint64_t number = 0;  // 1 for the first successful refresh
  std::string reason;        // "start", "reload date", "store changed", ...
  const AnyEntry* entry = nullptr;
  std::optional<foundation::Date> reloadDate;  // none: only a store change refreshes again
};

// Where the entries go: a file, a window, a status line.
class LiveSink {
 public:
  virtual ~LiveSink() = default;
  // Shows or stores the refresh's entry; on failure returns false with the reason in *error.
  virtual bool present(const LiveRefresh& refresh, std::string* error) = 0;
};

// How a live loop keeps time and watches the store.
struct LiveLoopOptions {
  // The monotonic clock the loop schedules by; tests drive the loop through it. Empty: the
  // steady clock.
  std::function<std::chrono::steady_clock::time_point()> now;
  // False: the store is only looked at on an interval, as when change notification fails.
  bool storeNotifications = true;
};

class LiveLoop {
 public:
  using Clock = std::chrono::steady_clock;
  // The first store change is shown at once; further changes within this time after a refresh
  // for the store are shown together by one more refresh when it ends, so a save is on screen
  // at once and a storm of writes still costs a bounded number of renders.
  static constexpr std::chrono::milliseconds kBurstWindow{50};

  using Options = LiveLoopOptions;

  // Watches the domains the widget reads in the preferences folder in force (HostServices) for
  // the life of the loop. Nothing, with the reason in *error, when the loop's own descriptors
  // cannot be set up; failing to watch the store is said on err (from the first refresh on)
  // and is not an error.
  static std::unique_ptr<LiveLoop> create(const WidgetConfiguration& widget,
                                          TimelineProviderContext context, LiveSink& sink,
                                          std::ostream& err, std::string* error,
                                          Options options = {});
  ~LiveLoop();
  LiveLoop(const LiveLoop&) = delete;
  LiveLoop& operator=(const LiveLoop&) = delete;

  // Readable whenever the loop has something to do: hand it to poll() or to a main loop's fd
  // watch, and call dispatch() when it is. The loop keeps its own timers behind it.
  int descriptor() const;

  // The first refresh; false when it failed (reported on err).
  bool start();
  // Handles what made the descriptor readable; refreshes when the reload date has come or the
  // store changed. Never blocks.
  void dispatch();
  // Re-reads the wall clock after it was stepped: a refresh whose reload date the clock has now
  // passed happens at once, and none waits longer than it had left. The loop calls this itself
  // when the system clock is set; it is public so that a replaced clock can say so too.
  void clockChanged();

  std::uint64_t refreshes() const;
  // Time left until the refresh for the reload date, on the loop's clock; none when no reload
  // date is pending.
  std::optional<std::chrono::milliseconds> timeUntilReload() const;
  // Time left until the loop must run even if nothing happens (a reload, the end of a burst, a
  // look at the store); none when it may sleep until something happens.
  std::optional<std::chrono::milliseconds> timeUntilWake() const;

 private:
  struct State;
  explicit LiveLoop(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct LiveOptions {
  std::filesystem::path output;
  bool replaceLinks = false;  // a link at output is replaced by the card, never followed
  render::ImageFormat format = render::ImageFormat::png;
  Placement placement;
  TimelineProviderContext context;
  std::optional<std::uint64_t> maxRefreshes;  // stop after this many; none: until a signal
  // A status line per refresh on out instead of the prose line; the closing line then goes to
  // err, so out carries nothing but status lines.
  std::optional<StatusFormat> statusFormat;
  // The command started after each new card is in place (argv; run by no shell of ours).
  std::vector<std::string> onRefresh;
  // Called with each entry once its card is in place.
  std::function<void(const AnyEntry&)> onPresented;
  // The descriptor behind out, when there is one: a reader that goes away (a bar that quit)
  // then ends the loop at once, not at the next line, which may be a reload interval away.
  int outDescriptor = -1;
};

// `run`: renders each entry into options.output and reports each refresh as a line on out,
// until SIGINT, SIGTERM or SIGHUP (0) or after options.maxRefreshes (0). 1 when the first
// refresh fails or out can no longer be written (later failed refreshes are reported and the
// loop carries on). A FIFO as the output is written without ever blocking the loop.
int runLive(const WidgetConfiguration& widget, const WidgetRenderer& renderer,
            const LiveOptions& options, std::ostream& out, std::ostream& err);

}  // namespace zelto::widgetkit
