#include "host/widgetkit/LiveHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "host/foundation/FileIO.h"
#include "host/foundation/HostServices.h"
#include "host/widgetkit/HostOutput.h"

namespace zelto::widgetkit {
namespace {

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

// Watches the preferences folder for changes to domain files; re-arms itself when the folder
// appears later or is replaced.
class StoreWatch {
 public:
  explicit StoreWatch(std::filesystem::path folder)
      : folder_(std::move(folder)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    arm();
  }
  int fd() const { return fd_.get(); }
  bool armed() const { return watch_ >= 0; }

  void arm() {
    if (fd_.get() < 0 || watch_ >= 0) return;
    watch_ =
        inotify_add_watch(fd_.get(), folder_.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  }

  // Reads pending events; true when one concerns a domain file.
  bool drain() {
    alignas(inotify_event) std::array<char, 8192> buffer;
    bool relevant = false;
    for (;;) {
      const ssize_t length = ::read(fd_.get(), buffer.data(), buffer.size());
      if (length <= 0) break;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          watch_ = -1;
          relevant = true;
        } else if (event->len > 0) {
          const std::string_view name(event->name);
          if (name.size() > 6 && name.substr(name.size() - 6) == ".plist") relevant = true;
        }
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return relevant;
  }

 private:
  std::filesystem::path folder_;
  Descriptor fd_;
  int watch_ = -1;
};

// Milliseconds from now until `date`, clamped to what poll() accepts.
int millisecondsUntil(foundation::Date date) {
  const double seconds =
      date.timeIntervalSince1970() - foundation::Date::now().timeIntervalSince1970();
  if (!(seconds > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(seconds * 1000.0), 86'400'000.0));
}

}  // namespace

int runLive(const WidgetConfiguration& widget, const WidgetRenderer& renderer,
            const LiveOptions& options, std::ostream& out, std::ostream& err) {
  const SignalPipe signals;
  StoreWatch watch(foundation::hostServices().preferencesDirectory);

  std::uint64_t refreshes = 0;
  std::string reason = "start";
  for (;;) {
    std::optional<foundation::Date> reloadDate;
    try {
      const AnyTimeline timeline = requestTimeline(widget, options.context);
      if (timeline.entries.empty()) throw std::runtime_error("the provider gave an empty timeline");
      const AnyEntry& entry = timeline.entries.front();
      std::string error;
      const auto image = renderer.image(entry, options.placement, options.format, false, &error);
      if (!image) throw std::runtime_error("cannot render the card: " + error);
      if (!foundation::writeFileAtomically(options.output, *image, &error,
                                           foundation::FileDurability::replaceOnly)) {
        throw std::runtime_error("cannot write '" + options.output.string() + "': " + error);
      }
      reloadDate = timeline.policy.date();
      if (timeline.policy.kind() == TimelineReloadPolicy::Kind::atEnd) {
        reloadDate = timeline.entries.back().date;
      }
      ++refreshes;
      out << foundation::Date::now().iso8601() << " refresh " << refreshes << " (" << reason
          << "): " << entryJson(entry) << " -> " << options.output.string();
      if (reloadDate) out << "; next reload after " << reloadDate->iso8601();
      out << std::endl;
    } catch (const std::exception& error) {
      err << "zelto-widget: " << error.what() << std::endl;
      if (refreshes == 0) return 1;
      reloadDate = foundation::Date::now().addingTimeInterval(5);  // try again shortly
    }
    if (options.maxRefreshes && refreshes >= *options.maxRefreshes) return 0;

    // Wait for the reload date, a change in the store, or a signal.
    for (;;) {
      watch.arm();
      int timeout = reloadDate ? millisecondsUntil(*reloadDate) : -1;
      if (!watch.armed()) timeout = timeout < 0 ? 1000 : std::min(timeout, 1000);
      std::array<pollfd, 2> fds{{{signals.fd(), POLLIN, 0}, {watch.fd(), POLLIN, 0}}};
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) {
        err << "zelto-widget: waiting failed" << std::endl;
        return 1;
      }
      if (fds[0].revents & POLLIN) {
        out << foundation::Date::now().iso8601() << " stopped after " << refreshes
            << (refreshes == 1 ? " refresh" : " refreshes") << std::endl;
        return 0;
      }
      if (fds[1].revents & POLLIN) {
        if (!watch.drain()) continue;
        // A writer often touches the folder several times for one save; let it settle.
        ::poll(nullptr, 0, 50);
        watch.drain();
        reason = "store changed";
        break;
      }
      if (reloadDate && millisecondsUntil(*reloadDate) == 0) {
        reason = "reload date";
        break;
      }
      if (!watch.armed()) {
        watch.arm();
        if (watch.armed()) {
          reason = "store folder appeared";
          break;
        }
      }
    }
  }
}

}  // namespace zelto::widgetkit
