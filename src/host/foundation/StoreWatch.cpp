#include "host/foundation/StoreWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zelto::foundation {
namespace {

namespace fs = std::filesystem;

thread_local DomainReadRecorder* gRecorder = nullptr;

// Every watch asks for the same events: inotify gives a folder one watch whatever roles it plays
// (the preferences folder, its parent, the folder a domain's link leads into), so the roles are
// told apart by the names in the events, never by which watch they came from.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

void addName(std::vector<std::string>& names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

}  // namespace

fs::path normalizedFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec);
  if (ec) path = folder;
  path = path.lexically_normal();
  if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
  return path;
}

DomainReadRecorder::DomainReadRecorder() : outer_(gRecorder) { gRecorder = this; }

DomainReadRecorder::~DomainReadRecorder() { gRecorder = outer_; }

void noteDomainRead(std::string_view domain) {
  if (gRecorder != nullptr) addName(gRecorder->domains_, std::string(domain));
}

StoreWatch::StoreWatch(const fs::path& folder, bool notifications)
    : folder_(normalizedFolder(folder)) {
  if (!notifications) {
    polling_ = true;
    return;
  }
  fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_.valid()) {
    polling_ = true;
    notice("cannot watch the store for changes (" + std::string(std::strerror(errno)) +
           "); looking at it every " + std::to_string(kPollInterval.count()) + " ms instead");
  }
}

StoreWatch::~StoreWatch() = default;

std::int64_t StoreWatch::readTime() {
  // The fine clock: a file system may stamp a change finer than the coarse one, so a write just
  // before the read would read as after a coarse time. A write during the read stamped with the
  // coarse clock is no more missed than it was with a coarse time, which it could equal.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void StoreWatch::setDomains(std::vector<std::string> domains, std::int64_t readSince,
                            Clock::time_point now) {
  if (domains == domains_ && (polling_ || !watches_.empty())) return;
  domains_ = std::move(domains);
  if (polling_) {
    if (!pollAt_) pollAt_ = now + kPollInterval;
  } else {
    arm(now);
  }
  // Armed first, then looked at: a change after this look is an event or a new fingerprint.
  seen_ = fingerprints();
  for (const Fingerprint& print : seen_) {
    if (print.exists && print.changed > readSince) changedMeanwhile_ = true;
  }
}

std::optional<StoreWatch::Clock::time_point> StoreWatch::dueAt() const {
  if (changedMeanwhile_) return Clock::time_point{};
  return polling_ ? pollAt_ : retryAt_;
}

void StoreWatch::arm(Clock::time_point now) {
  if (polling_) return;
  // Where each watched name lives: the folder's own entry in its parent, then each domain file
  // and every link on the way to what it leads to.
  std::vector<Watched> wanted;
  const auto want = [&](const fs::path& folder, std::string name) {
    auto it = std::find_if(wanted.begin(), wanted.end(),
                           [&](const Watched& w) { return w.folder == folder; });
    if (it == wanted.end()) it = wanted.insert(wanted.end(), Watched{folder, {}});
    if (!name.empty()) addName(it->names, std::move(name));
  };
  want(folder_, "");
  const fs::path parent = folder_.parent_path();
  if (parent != folder_) want(parent, folder_.filename().string());
  for (const std::string& domain : domains_) {
    fs::path path = folder_ / (domain + ".plist");
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
      want(path.parent_path(), path.filename().string());
      std::error_code ec;
      if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
      const fs::path target = fs::read_symlink(path, ec);
      if (ec) break;
      path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
  }

  std::map<int, Watched> armed;
  int folderError = 0;
  bool parentWatched = parent == folder_;
  for (Watched& w : wanted) {
    const int wd = ::inotify_add_watch(fd_.get(), w.folder.c_str(), kMask);
    if (wd < 0) {
      if (w.folder == folder_) folderError = errno;
      continue;
    }
    if (w.folder == parent) parentWatched = true;
    auto [it, added] = armed.emplace(wd, Watched{w.folder, {}});
    for (std::string& name : w.names) addName(it->second.names, std::move(name));
  }
  for (const auto& [wd, watched] : watches_) {
    if (!armed.count(wd)) ::inotify_rm_watch(fd_.get(), wd);
  }
  watches_ = std::move(armed);
  folderWatched_ = folderError == 0;
  retryAt_.reset();
  if (folderError == 0 || (folderError == ENOENT && parentWatched)) return;
  if (folderError == ENOENT || folderError == ENOTDIR) {
    if (folderError == ENOTDIR) notice(folder_.string() + ": " + std::strerror(ENOTDIR));
    retryAt_ = now + kRetryInterval;
    return;
  }
  startPolling(folder_.string() + ": " + std::strerror(folderError), now);
}

void StoreWatch::startPolling(const std::string& reason, Clock::time_point now) {
  for (const auto& [wd, watched] : watches_) ::inotify_rm_watch(fd_.get(), wd);
  watches_.clear();
  polling_ = true;
  retryAt_.reset();
  pollAt_ = now + kPollInterval;
  seen_ = fingerprints();
  notice("cannot watch the store for changes (" + reason + "); looking at it every " +
         std::to_string(kPollInterval.count()) + " ms instead");
}

std::vector<StoreWatch::Fingerprint> StoreWatch::fingerprints() const {
  std::vector<Fingerprint> prints;
  for (const std::string& domain : domains_) {
    const fs::path file = folder_ / (domain + ".plist");
    struct stat info {};
    Fingerprint print;
    if (::stat(file.c_str(), &info) == 0) {
      print = {true,
               info.st_dev,
               info.st_ino,
               info.st_size,
               info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
               info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
    }
    prints.push_back(print);
  }
  return prints;
}

bool StoreWatch::check(Clock::time_point now) {
  bool changed = std::exchange(changedMeanwhile_, false);
  bool rearm = false;
  if (fd_.valid() && !polling_) {
    alignas(inotify_event) std::array<char, 16384> buffer;
    for (;;) {
      const ssize_t length = ::read(fd_.get(), buffer.data(), buffer.size());
      if (length <= 0) break;
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          // Events were lost: any of them may have been the one that mattered.
          changed = rearm = true;
          continue;
        }
        const auto it = watches_.find(event->wd);
        if (it == watches_.end()) continue;  // a watch given up on since
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          changed = rearm = true;
          continue;
        }
        const std::string_view name = event->len > 0 ? event->name : "";
        const auto& names = it->second.names;
        if (!name.empty() && std::find(names.begin(), names.end(), name) != names.end()) {
          changed = rearm = true;
        }
      }
    }
  }
  if (rearm) arm(now);
  if (retryAt_ && now >= *retryAt_) {
    const bool was = folderWatched_;
    arm(now);
    if (!was && folderWatched_) changed = true;  // the folder appeared: read it at once
  }
  if (polling_ && pollAt_ && now >= *pollAt_) {
    auto prints = fingerprints();
    if (prints != seen_) changed = true;
    seen_ = std::move(prints);
    pollAt_ = now + kPollInterval;
  }
  return changed;
}

void StoreWatch::notice(std::string text) {
  if (std::find(said_.begin(), said_.end(), text) != said_.end()) return;
  said_.push_back(text);
  notices_.push_back(std::move(text));
}

std::vector<std::string> StoreWatch::takeNotices() { return std::exchange(notices_, {}); }

}  // namespace zelto::foundation
