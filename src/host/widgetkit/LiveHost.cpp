#include "host/widgetkit/LiveHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "host/foundation/FileDescriptor.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/OutputWatch.h"
#include "host/foundation/Signals.h"
#include "host/foundation/StoreWatch.h"
#include "host/widgetkit/CardWords.h"
#include "host/widgetkit/HostOutput.h"

namespace zelto::widgetkit {
namespace {

using Clock = LiveLoop::Clock;
using std::chrono::milliseconds;

// After a failed refresh, the next try.
constexpr double kRetrySeconds = 5;

using foundation::FileDescriptor;

timespec toTimespec(Clock::duration sinceEpoch) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec = static_cast<long>(nanoseconds.count());
  return result;
}

// The monotonic time at which the wall clock (the host's) reaches `date`, from `now`.
Clock::time_point monotonicDeadline(foundation::Date date, Clock::time_point now) {
  const double seconds =
      date.timeIntervalSince1970() - foundation::Date::now().timeIntervalSince1970();
  // Never in the past, and at most a year ahead so the arithmetic cannot overflow.
  const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 3.2e7) : 0.0;
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

}  // namespace

struct LiveLoop::State {
  State(const WidgetConfiguration& widget_, TimelineProviderContext context_, LiveSink& sink_,
        std::ostream& err_, Options options)
      : widget(widget_),
        context(std::move(context_)),
        sink(sink_),
        err(err_),
        clock(options.now ? std::move(options.now) : [] { return Clock::now(); }),
        watch(foundation::effectivePreferencesDirectory(), options.storeNotifications) {}

  const WidgetConfiguration& widget;
  TimelineProviderContext context;
  LiveSink& sink;
  std::ostream& err;
  std::function<Clock::time_point()> clock;
  FileDescriptor epoll{epoll_create1(EPOLL_CLOEXEC)};
  FileDescriptor wake{timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)};
  FileDescriptor clockSet{timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)};
  foundation::StoreWatch watch;

  std::uint64_t refreshes = 0;
  std::optional<foundation::Date> reloadDate;
  std::optional<Clock::time_point> reloadAt;
  // After a refresh for the store: until when further changes wait, and whether one did.
  std::optional<Clock::time_point> burstUntil;
  bool changedInBurst = false;

  bool add(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &event) == 0;
  }

  // A realtime timer far in the future that is cancelled, and so wakes us, when the clock is set.
  bool armClockWatch() {
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    return timerfd_settime(clockSet.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec,
                           nullptr) == 0;
  }

  std::optional<Clock::time_point> nextWake() const {
    std::optional<Clock::time_point> next;
    const std::optional<Clock::time_point> burstEnd =
        changedInBurst ? burstUntil : std::optional<Clock::time_point>();
    for (const auto& candidate : {reloadAt, burstEnd, watch.dueAt()}) {
      if (candidate && (!next || *candidate < *next)) next = candidate;
    }
    return next;
  }

  // The timer runs on the system's monotonic clock, so it is set by the time left on ours.
  void schedule() {
    itimerspec spec{};
    if (const auto next = nextWake()) {
      const auto left = std::max(*next - clock(), Clock::duration{1});
      spec.it_value = toTimespec(left);
    }
    timerfd_settime(wake.get(), 0, &spec, nullptr);
  }

  void tellNotices() {
    for (const std::string& notice : watch.takeNotices()) {
      err << foundation::messagePrefix() << notice << std::endl;
    }
  }

  bool refresh(const std::string& reason) {
    std::optional<foundation::Date> nextDate;
    bool ok = false;
    const std::int64_t readSince = foundation::StoreWatch::readTime();
    foundation::DomainReadRecorder read;
    std::string error;
    const auto timeline = requestTimeline(widget, context, &error);
    // The store is what the widget read (a failure before it read anything keeps the last), and
    // it is watched before the card is shown: a write made on seeing the card is then an event,
    // never lost between the showing and the watching.
    if (timeline || !read.domains().empty()) watch.setDomains(read.domains(), readSince, clock());
    if (timeline) {
      nextDate = timeline->policy.date();
      if (timeline->policy.kind() == TimelineReloadPolicy::Kind::atEnd) {
        nextDate = timeline->entries.back().date;
      }
      LiveRefresh update{refreshes + 1, reason, &timeline->entries.front(), nextDate};
      ok = sink.present(update, &error);
      if (ok) ++refreshes;
    }
    if (!ok) {
      err << foundation::messagePrefix() << error << std::endl;
      nextDate = foundation::Date::now().addingTimeInterval(kRetrySeconds);
    }
    tellNotices();
    reloadDate = nextDate;
    reloadAt.reset();
    if (reloadDate) reloadAt = monotonicDeadline(*reloadDate, clock());
    return ok;
  }

  void refreshForStore(Clock::time_point now) {
    changedInBurst = false;
    burstUntil = now + kBurstWindow;
    refresh("store changed");
  }
};

LiveLoop::LiveLoop(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<LiveLoop> LiveLoop::create(const WidgetConfiguration& widget,
                                           TimelineProviderContext context, LiveSink& sink,
                                           std::ostream& err, std::string* error, Options options) {
  auto state = std::make_unique<State>(widget, std::move(context), sink, err, std::move(options));
  const auto failed = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return nullptr;
  };
  if (state->epoll.get() < 0) return failed("cannot set up the live loop (epoll)");
  if (state->wake.get() < 0 || state->clockSet.get() < 0 || !state->armClockWatch()) {
    return failed("cannot set up the live loop's timers");
  }
  if (!state->add(state->wake.get()) || !state->add(state->clockSet.get()) ||
      (state->watch.descriptor() >= 0 && !state->add(state->watch.descriptor()))) {
    return failed("cannot set up the live loop (epoll)");
  }
  return std::unique_ptr<LiveLoop>(new LiveLoop(std::move(state)));
}

LiveLoop::~LiveLoop() = default;

int LiveLoop::descriptor() const { return state_->epoll.get(); }

std::uint64_t LiveLoop::refreshes() const { return state_->refreshes; }

std::optional<milliseconds> LiveLoop::timeUntilReload() const {
  if (!state_->reloadAt) return std::nullopt;
  const auto left = std::chrono::ceil<milliseconds>(*state_->reloadAt - state_->clock());
  return std::max(left, milliseconds{0});
}

std::optional<milliseconds> LiveLoop::timeUntilWake() const {
  const auto next = state_->nextWake();
  if (!next) return std::nullopt;
  return std::max(std::chrono::ceil<milliseconds>(*next - state_->clock()), milliseconds{0});
}

bool LiveLoop::start() {
  State& s = *state_;
  const bool ok = s.refresh("start");
  s.schedule();
  return ok;
}

void LiveLoop::clockChanged() {
  State& s = *state_;
  if (s.reloadDate) {
    const auto now = monotonicDeadline(*s.reloadDate, s.clock());
    if (!s.reloadAt || now < *s.reloadAt) s.reloadAt = now;
  }
  s.schedule();
}

void LiveLoop::dispatch() {
  State& s = *state_;
  std::uint64_t expirations = 0;
  [[maybe_unused]] ssize_t ignored = ::read(s.wake.get(), &expirations, sizeof expirations);
  ignored = ::read(s.clockSet.get(), &expirations, sizeof expirations);
  if (ignored < 0 && errno == ECANCELED) {
    s.armClockWatch();
    clockChanged();
  }
  const auto now = s.clock();
  const bool changed = s.watch.check(now);
  s.tellNotices();
  const bool burstOver = !s.burstUntil || now >= *s.burstUntil;
  if (changed && burstOver) {
    s.refreshForStore(now);
  } else if (changed) {
    s.changedInBurst = true;
  } else if (s.changedInBurst && burstOver) {
    s.refreshForStore(now);
  } else if (s.reloadAt && now >= *s.reloadAt) {
    s.refresh("reload date");
  }
  if (s.burstUntil && now >= *s.burstUntil && !s.changedInBurst) s.burstUntil.reset();
  s.schedule();
}

namespace {

// A card on its way into a FIFO: written as far as the reader takes it and the rest whenever it
// is ready for more, so a reader that stops reading never holds up the loop, nor a stop.
class FifoDelivery {
 public:
  FifoDelivery() = default;
  FifoDelivery(const FifoDelivery&) = delete;
  FifoDelivery& operator=(const FifoDelivery&) = delete;
  ~FifoDelivery() { finish(); }

  bool pending() const { return fd_.valid(); }
  // Writable when the reader is ready for more of the card.
  int descriptor() const { return fd_.get(); }

  // False with the reason when there is no reader or the first write fails.
  bool start(const std::filesystem::path& path, std::string bytes, std::string* error) {
    // Without O_NONBLOCK, opening a FIFO that nobody reads would wait for a reader.
    finish();
    fd_.reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd_.valid()) {
      *error = errno == ENXIO ? "a FIFO with no reader" : std::strerror(errno);
      return false;
    }
    bytes_ = std::move(bytes);
    written_ = 0;
    return resume(error);
  }

  // Writes what the reader takes now; false with the reason when it went away.
  bool resume(std::string* error) {
    while (written_ < bytes_.size()) {
      const ssize_t put = ::write(fd_.get(), bytes_.data() + written_, bytes_.size() - written_);
      if (put < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        *error = std::strerror(errno);
        finish();
        return false;
      }
      written_ += static_cast<std::size_t>(put);
    }
    finish();
    return true;
  }

 private:
  void finish() {
    fd_.reset();
    bytes_.clear();
  }

  FileDescriptor fd_;
  std::string bytes_;
  std::size_t written_ = 0;
};

bool isFifo(const std::filesystem::path& path, bool followLinks) {
  struct stat info {};
  return (followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 &&
         S_ISFIFO(info.st_mode);
}

// `run`'s sink: the card as an image file, a line for each refresh, and the command to start
// once the new card is in place.
class FileSink : public LiveSink {
 public:
  FileSink(const WidgetRenderer& renderer, const LiveOptions& options, std::ostream& out,
           std::ostream& err, RefreshCommand* command)
      : renderer_(renderer), options_(options), out_(out), err_(err), command_(command) {}

  bool present(const LiveRefresh& refresh, std::string* error) override {
    const auto image =
        renderer_.image(*refresh.entry, options_.placement, options_.format, false, error);
    if (!image) {
      *error = "cannot render the card: " + *error;
      return false;
    }
    if (!deliver(*image, error)) {
      *error = "cannot write '" + options_.output.string() + "': " + *error;
      return false;
    }
    if (options_.onPresented) options_.onPresented(*refresh.entry);
    std::optional<CardWords> words;
    if (options_.statusFormat || command_) {
      const BundleLocalizer localizer;
      words = cardWords(refresh.entry->makeView(), &localizer);
    }
    errno = 0;
    if (options_.statusFormat) {
      out_ << statusLine(*refresh.entry, *words, *options_.statusFormat) << std::endl;
    } else {
      out_ << foundation::Date::now().iso8601() << " refresh " << refresh.number << " ("
           << refresh.reason << "): " << entryJson(*refresh.entry) << " -> "
           << options_.output.string();
      if (refresh.reloadDate) out_ << "; next reload after " << refresh.reloadDate->iso8601();
      out_ << std::endl;
    }
    if (!out_) {
      // Nobody reads us any more (a bar that quit): the run is over.
      outputError_ = "cannot write to standard output";
      if (errno != 0) *outputError_ += std::string(": ") + std::strerror(errno);
      return true;
    }
    if (command_) {
      command_->start({{"ZELTO_CARD", options_.output.string()},
                       {"ZELTO_STATUS", statusLine(*refresh.entry, *words, StatusFormat::text)}});
    }
    return true;
  }

  // Why standard output failed, which ends the run; none while it works.
  const std::optional<std::string>& outputError() const { return outputError_; }

  // Writable while a card is on its way into a FIFO; -1 otherwise.
  int pendingDescriptor() const { return fifo_.descriptor(); }
  void resumeDelivery() {
    std::string error;
    if (!fifo_.resume(&error)) {
      err_ << foundation::messagePrefix() << "cannot write '" << options_.output.string()
           << "': " << error << std::endl;
    }
  }

 private:
  bool deliver(const std::string& image, std::string* error) {
    if (!isFifo(options_.output, !options_.replaceLinks)) {
      foundation::AtomicWriteOptions how;
      how.durability = foundation::FileDurability::replaceOnly;
      how.followLinks = !options_.replaceLinks;
      return foundation::writeFileAtomically(options_.output, image, how, error);
    }
    if (fifo_.pending()) {
      *error = "its reader has not taken the last card yet; this one is dropped";
      return false;
    }
    return fifo_.start(options_.output, image, error);
  }

  const WidgetRenderer& renderer_;
  const LiveOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  RefreshCommand* command_;
  FifoDelivery fifo_;
  std::optional<std::string> outputError_;
};

bool signalPending(const foundation::SignalWatch& signals) {
  pollfd fd{signals.descriptor(), POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0;
}

// Drives the loop until a stop signal (0), a failed first refresh or standard output that can
// no longer be written (1), or options.maxRefreshes. A pending stop always wins.
int serve(LiveLoop& loop, FileSink& sink, const LiveOptions& options, std::ostream& out,
          std::ostream& err, RefreshCommand* commands) {
  std::string error;
  const auto stop = foundation::SignalWatch::create(
      {SIGINT, SIGTERM, SIGHUP}, foundation::SignalWatch::Interrupted::fail, &error);
  if (!stop) {
    err << foundation::messagePrefix() << "cannot set up the live loop: " << error << std::endl;
    return 1;
  }
  // A reader that went away is an error to report, not the silent end of the process.
  const foundation::IgnoredSignal brokenPipes(SIGPIPE);
  const auto stopped = [&] {
    (options.statusFormat ? err : out)
        << foundation::Date::now().iso8601() << " stopped after " << loop.refreshes()
        << (loop.refreshes() == 1 ? " refresh" : " refreshes") << std::endl;
    return 0;
  };
  const auto outputFailed = [&] {
    err << foundation::messagePrefix() << *sink.outputError() << std::endl;
    return 1;
  };
  const bool started = loop.start();
  if (signalPending(*stop)) return stopped();
  if (sink.outputError()) return outputFailed();
  if (!started) return 1;
  foundation::OutputWatch output(options.outDescriptor);
  for (;;) {
    if (options.maxRefreshes && loop.refreshes() >= *options.maxRefreshes &&
        sink.pendingDescriptor() < 0) {
      return 0;
    }
    std::array<pollfd, 5> fds{{{stop->descriptor(), POLLIN, 0},
                               {loop.descriptor(), POLLIN, 0},
                               {commands ? commands->descriptor() : -1, POLLIN, 0},
                               {sink.pendingDescriptor(), POLLOUT, 0},
                               output.entry()}};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      err << foundation::messagePrefix() << "waiting failed: " << std::strerror(errno) << std::endl;
      return 1;
    }
    if (fds[0].revents & POLLIN) return stopped();
    if (const auto reason = output.gone(fds[4].revents)) {
      err << foundation::messagePrefix() << "cannot write to standard output: " << *reason
          << std::endl;
      return 1;
    }
    if (fds[2].revents & POLLIN) commands->reap();
    if (fds[3].revents) sink.resumeDelivery();
    if (fds[1].revents & POLLIN) loop.dispatch();
    if (signalPending(*stop)) return stopped();
    if (sink.outputError()) return outputFailed();
  }
}

}  // namespace

int runLive(const WidgetConfiguration& widget, const WidgetRenderer& renderer,
            const LiveOptions& options, std::ostream& out, std::ostream& err) {
  std::optional<RefreshCommand> command;
  if (!options.onRefresh.empty()) command.emplace(options.onRefresh, err);
  FileSink sink(renderer, options, out, err, command ? &*command : nullptr);
  std::string error;
  const auto loop = LiveLoop::create(widget, options.context, sink, err, &error);
  if (!loop) {
    err << foundation::messagePrefix() << error << std::endl;
    return 1;
  }
  return serve(*loop, sink, options, out, err, command ? &*command : nullptr);
}

}  // namespace zelto::widgetkit
