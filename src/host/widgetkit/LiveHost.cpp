#include "host/widgetkit/LiveHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "host/foundation/FileIO.h"
#include "host/foundation/HostServices.h"
#include "host/widgetkit/CardWords.h"
#include "host/widgetkit/HostOutput.h"

namespace zelto::widgetkit {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A burst of writes for one save is coalesced into one refresh this long after its first event.
constexpr milliseconds kSettle{50};
// How often to look again for a preferences folder (or its parent) that does not exist yet.
constexpr milliseconds kRearmRetry{1000};
// After a failed refresh, the next try.
constexpr double kRetrySeconds = 5;

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Turns SIGINT and SIGTERM into a byte on a pipe for the life of the object. Handlers, not a
// blocked mask, because the text engine may have started threads that would not share a mask.
class SignalPipe {
 public:
  SignalPipe() {
    if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    writeEnd_ = fds_[1];
    struct sigaction action {};
    action.sa_handler = [](int) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
  }
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    writeEnd_ = -1;
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int fd() const { return fds_[0]; }

 private:
  static inline volatile sig_atomic_t writeEnd_ = -1;
  int fds_[2] = {-1, -1};
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
};

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Watches the preferences folder for changes to domain files. The folder's entry in its parent
// is watched too, so that a folder that appears later, is replaced, or is a symlink that is
// re-pointed is watched again where it now leads.
class StoreWatch {
 public:
  StoreWatch(std::filesystem::path folder, std::filesystem::path ownOutput)
      : folder_(std::move(folder)),
        ownOutput_(std::move(ownOutput)),
        fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    arm();
  }
  int fd() const { return fd_.get(); }
  bool armed() const { return folderWatch_ >= 0 && parentWatch_ >= 0; }

  // Watches what is missing; true when the folder watch now leads somewhere new.
  bool arm() {
    if (fd_.get() < 0) return false;
    if (parentWatch_ < 0) {
      const auto parent = folder_.has_parent_path() ? folder_.parent_path() : ".";
      parentWatch_ = inotify_add_watch(fd_.get(), parent.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }
    const int previous = folderWatch_;
    folderWatch_ =
        inotify_add_watch(fd_.get(), folder_.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (previous >= 0 && previous != folderWatch_) inotify_rm_watch(fd_.get(), previous);
    ownOutputName_.clear();
    if (!ownOutput_.empty() && folderWatch_ >= 0) {
      const auto outputFolder = ownOutput_.has_parent_path() ? ownOutput_.parent_path() : ".";
      if (sameFile(outputFolder, folder_)) ownOutputName_ = ownOutput_.filename().string();
    }
    return folderWatch_ >= 0 && folderWatch_ != previous;
  }

  // Reads pending events; true when one concerns a domain file or where the folder leads.
  bool drain() {
    alignas(inotify_event) std::array<char, 8192> buffer;
    bool relevant = false;
    bool moved = false;
    for (;;) {
      const ssize_t length = ::read(fd_.get(), buffer.data(), buffer.size());
      if (length <= 0) break;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        const std::string_view name = event->len > 0 ? event->name : "";
        if (event->wd == parentWatch_) {
          if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            parentWatch_ = -1;
            moved = true;
          } else if (name == folder_.filename().string()) {
            moved = true;
          }
        } else if (event->wd == folderWatch_) {
          if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            folderWatch_ = -1;
            relevant = true;
          } else if (isDomainFile(name)) {
            relevant = true;
          }
        }
      }
    }
    if (moved) {
      // The old watch may still be valid (the old target lives on); watch the new one instead.
      if (folderWatch_ >= 0) {
        inotify_rm_watch(fd_.get(), folderWatch_);
        folderWatch_ = -1;
      }
      arm();
      relevant = true;
    }
    return relevant;
  }

 private:
  bool isDomainFile(std::string_view name) const {
    constexpr std::string_view kSuffix = ".plist";
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) {
      return false;
    }
    // Our own output (and its temporary files) is not a change of the store.
    return ownOutputName_.empty() ||
           (name != ownOutputName_ && !name.starts_with("." + ownOutputName_ + "."));
  }

  std::filesystem::path folder_;
  std::filesystem::path ownOutput_;
  std::string ownOutputName_;
  Descriptor fd_;
  int folderWatch_ = -1;
  int parentWatch_ = -1;
};

timespec toTimespec(Clock::duration sinceEpoch) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec = static_cast<long>(nanoseconds.count());
  return result;
}

// The monotonic time at which the wall clock (the host's) reaches `date`, from now.
Clock::time_point monotonicDeadline(foundation::Date date) {
  const double seconds =
      date.timeIntervalSince1970() - foundation::Date::now().timeIntervalSince1970();
  // Never in the past, and at most a year ahead so the arithmetic cannot overflow.
  const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 3.2e7) : 0.0;
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

}  // namespace

struct LiveLoop::State {
  State(const WidgetConfiguration& widget_, TimelineProviderContext context_, LiveSink& sink_,
        std::ostream& err_)
      : widget(widget_),
        context(std::move(context_)),
        sink(sink_),
        err(err_),
        watch(foundation::effectivePreferencesDirectory(), sink_.ownOutput()) {}

  const WidgetConfiguration& widget;
  TimelineProviderContext context;
  LiveSink& sink;
  std::ostream& err;
  StoreWatch watch;
  Descriptor epoll{epoll_create1(EPOLL_CLOEXEC)};
  Descriptor wake{timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)};
  Descriptor clockSet{timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)};

  std::uint64_t refreshes = 0;
  std::optional<foundation::Date> reloadDate;
  std::optional<Clock::time_point> reloadAt;
  std::optional<Clock::time_point> settleAt;
  std::optional<Clock::time_point> rearmAt;

  void add(int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (fd >= 0) epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &event);
  }

  // A realtime timer far in the future that is cancelled, and so wakes us, when the clock is set.
  void armClockWatch() {
    itimerspec spec{};
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    timerfd_settime(clockSet.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
  }

  void schedule() {
    std::optional<Clock::time_point> next;
    for (const auto& candidate : {reloadAt, settleAt, rearmAt}) {
      if (candidate && (!next || *candidate < *next)) next = candidate;
    }
    itimerspec spec{};
    if (next) {
      spec.it_value = toTimespec(next->time_since_epoch());
      // Zero would disarm the timer; a deadline at the epoch is due anyway.
      if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    }
    timerfd_settime(wake.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
  }

  bool refresh(const std::string& reason) {
    settleAt.reset();
    std::optional<foundation::Date> nextDate;
    bool ok = false;
    try {
      const AnyTimeline timeline = requestTimeline(widget, context);
      if (timeline.entries.empty()) throw std::runtime_error("the provider gave an empty timeline");
      nextDate = timeline.policy.date();
      if (timeline.policy.kind() == TimelineReloadPolicy::Kind::atEnd) {
        nextDate = timeline.entries.back().date;
      }
      LiveRefresh update{refreshes + 1, reason, &timeline.entries.front(), nextDate};
      std::string error;
      if (!sink.present(update, &error)) throw std::runtime_error(error);
      ++refreshes;
      ok = true;
    } catch (const std::exception& error) {
      err << "zelto-widget: " << error.what() << std::endl;
      nextDate = foundation::Date::now().addingTimeInterval(kRetrySeconds);
    }
    reloadDate = nextDate;
    reloadAt.reset();
    if (reloadDate) reloadAt = monotonicDeadline(*reloadDate);
    return ok;
  }
};

LiveLoop::LiveLoop(const WidgetConfiguration& widget, TimelineProviderContext context,
                   LiveSink& sink, std::ostream& err)
    : state_(std::make_unique<State>(widget, std::move(context), sink, err)) {
  state_->add(state_->watch.fd());
  state_->add(state_->wake.get());
  state_->add(state_->clockSet.get());
  state_->armClockWatch();
}

LiveLoop::~LiveLoop() = default;

int LiveLoop::descriptor() const { return state_->epoll.get(); }

std::uint64_t LiveLoop::refreshes() const { return state_->refreshes; }

std::optional<milliseconds> LiveLoop::timeUntilReload() const {
  if (!state_->reloadAt) return std::nullopt;
  const auto left = std::chrono::ceil<milliseconds>(*state_->reloadAt - Clock::now());
  return std::max(left, milliseconds{0});
}

bool LiveLoop::start() {
  State& s = *state_;
  const bool ok = s.refresh("start");
  if (!s.watch.armed()) s.rearmAt = Clock::now() + kRearmRetry;
  s.schedule();
  return ok;
}

void LiveLoop::clockChanged() {
  State& s = *state_;
  if (s.reloadDate) {
    const auto now = monotonicDeadline(*s.reloadDate);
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
  if (s.watch.drain() && !s.settleAt) s.settleAt = Clock::now() + kSettle;

  const auto now = Clock::now();
  if (s.rearmAt && now >= *s.rearmAt) {
    s.rearmAt.reset();
    if (s.watch.arm()) s.settleAt = now;  // the folder appeared: read it at once
  }
  if (s.settleAt && now >= *s.settleAt) {
    s.watch.drain();  // what the same save did meanwhile is part of this refresh
    s.refresh("store changed");
  } else if (s.reloadAt && now >= *s.reloadAt) {
    s.refresh("reload date");
  }
  if (!s.watch.armed() && !s.rearmAt) s.rearmAt = Clock::now() + kRearmRetry;
  s.schedule();
}

int runLive(LiveLoop& loop, const LiveOptions& options, std::ostream& out, std::ostream& err,
            RefreshCommand* commands) {
  const SignalPipe signals;
  if (!loop.start()) return 1;
  for (;;) {
    if (options.maxRefreshes && loop.refreshes() >= *options.maxRefreshes) return 0;
    std::array<pollfd, 3> fds{{{signals.fd(), POLLIN, 0},
                               {loop.descriptor(), POLLIN, 0},
                               {commands ? commands->descriptor() : -1, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
      err << "zelto-widget: waiting failed" << std::endl;
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      (options.statusFormat ? err : out)
          << foundation::Date::now().iso8601() << " stopped after " << loop.refreshes()
          << (loop.refreshes() == 1 ? " refresh" : " refreshes") << std::endl;
      return 0;
    }
    if (fds[2].revents & POLLIN) commands->reap();
    if (fds[1].revents & POLLIN) loop.dispatch();
  }
}

namespace {

// `run`'s sink: the card as an image file, a line for each refresh, and the command to start
// once the new card is in place.
class FileSink : public LiveSink {
 public:
  FileSink(const WidgetRenderer& renderer, const LiveOptions& options, std::ostream& out,
           RefreshCommand* command)
      : renderer_(renderer), options_(options), out_(out), command_(command) {}

  bool present(const LiveRefresh& refresh, std::string* error) override {
    const auto image =
        renderer_.image(*refresh.entry, options_.placement, options_.format, false, error);
    if (!image) {
      *error = "cannot render the card: " + *error;
      return false;
    }
    if (!foundation::writeFileAtomically(options_.output, *image, error,
                                         foundation::FileDurability::replaceOnly)) {
      *error = "cannot write '" + options_.output.string() + "': " + *error;
      return false;
    }
    std::optional<CardWords> words;
    if (options_.statusFormat || command_) {
      const BundleLocalizer localizer;
      words = cardWords(refresh.entry->makeView(), &localizer);
    }
    if (options_.statusFormat) {
      out_ << statusLine(*refresh.entry, *words, *options_.statusFormat) << std::endl;
    } else {
      out_ << foundation::Date::now().iso8601() << " refresh " << refresh.number << " ("
           << refresh.reason << "): " << entryJson(*refresh.entry) << " -> "
           << options_.output.string();
      if (refresh.reloadDate) out_ << "; next reload after " << refresh.reloadDate->iso8601();
      out_ << std::endl;
    }
    if (command_) {
      command_->start({{"ZELTO_CARD", options_.output.string()},
                       {"ZELTO_STATUS", statusLine(*refresh.entry, *words, StatusFormat::text)}});
    }
    return true;
  }

  std::filesystem::path ownOutput() const override { return options_.output; }

 private:
  const WidgetRenderer& renderer_;
  const LiveOptions& options_;
  std::ostream& out_;
  RefreshCommand* command_;
};

}  // namespace

int runLive(const WidgetConfiguration& widget, const WidgetRenderer& renderer,
            const LiveOptions& options, std::ostream& out, std::ostream& err) {
  std::optional<RefreshCommand> command;
  if (!options.onRefresh.empty()) command.emplace(options.onRefresh, err);
  FileSink sink(renderer, options, out, command ? &*command : nullptr);
  LiveLoop loop(widget, options.context, sink, err);
  return runLive(loop, options, out, err, command ? &*command : nullptr);
}

}  // namespace zelto::widgetkit
