// The store watch: says when the preference domains a reader depends on may have changed. It
// follows the folder and each domain file as the reader does, through symbolic links, to a folder
// that appears later, and to wherever a re-pointed link leads now. Where change notification
// cannot be set up it says so once and looks at the domains' files on a short interval instead.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/foundation/FileDescriptor.h"

namespace zelto::foundation {

// The preferences folder as one absolute path without "." or ".." parts or a trailing "/", so
// that "DIR/", "DIR/." and "./DIR" all name the same folder.
std::filesystem::path normalizedFolder(const std::filesystem::path& folder);

// Collects the names of the preference domains read on this thread while it lives, so that a
// host can watch exactly the domains its widget reads. Recorders nest; the innermost hears.
class DomainReadRecorder {
 public:
  DomainReadRecorder();
  ~DomainReadRecorder();
  DomainReadRecorder(const DomainReadRecorder&) = delete;
  DomainReadRecorder& operator=(const DomainReadRecorder&) = delete;
  // In the order first read, each once.
  const std::vector<std::string>& domains() const { return domains_; }

 private:
  friend void noteDomainRead(std::string_view domain);
  DomainReadRecorder* outer_;
  std::vector<std::string> domains_;
};

// Called by the readers of preference domains.
void noteDomainRead(std::string_view domain);

class StoreWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How often the domains' files are looked at when change notification is unavailable.
  static constexpr std::chrono::milliseconds kPollInterval{500};
  // How often a missing preferences folder whose parent is missing too is looked for again.
  static constexpr std::chrono::milliseconds kRetryInterval{1000};

  // Watches `folder` for the given domains (names without ".plist"); none at first. With
  // `notifications` false it only ever looks at the files on the interval (tests use that).
  explicit StoreWatch(const std::filesystem::path& folder, bool notifications = true);
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  // Replaces the domains watched. `readSince` is the wall-clock time (CLOCK_REALTIME, in
  // nanoseconds) just before the caller read them: a domain changed after then counts as a
  // change at the next check, so a write made while it was being read is not lost. `now` is on
  // the owner's clock, as for check().
  void setDomains(std::vector<std::string> domains, std::int64_t readSince, Clock::time_point now);
  // The CLOCK_REALTIME time to give setDomains, taken before reading.
  static std::int64_t readTime();
  const std::filesystem::path& folder() const { return folder_; }

  // Readable when there may be news: watch it and call check(). -1 while notifications are
  // unavailable.
  int descriptor() const { return fd_.get(); }
  // When check() must be called even if the descriptor stays quiet; none when it need not be,
  // so an idle watch never wakes its owner.
  std::optional<Clock::time_point> dueAt() const;
  // Reads what happened and re-arms what moved; true when a watched domain may have changed (a
  // lost notification counts as a change). Never blocks.
  bool check(Clock::time_point now);
  // What the owner should say on standard error, once each (why watching failed, and what is
  // done instead); empty when there is nothing new to say.
  std::vector<std::string> takeNotices();

 private:
  struct Watched {
    std::filesystem::path folder;
    std::vector<std::string> names;  // entries in it whose change matters
  };
  struct Fingerprint {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const Fingerprint&) const = default;
  };

  void arm(Clock::time_point now);
  void startPolling(const std::string& reason, Clock::time_point now);
  std::vector<Fingerprint> fingerprints() const;
  void notice(std::string text);

  std::filesystem::path folder_;
  std::vector<std::string> domains_;
  FileDescriptor fd_;  // the change notification's; none while it is unavailable
  std::map<int, Watched> watches_;
  bool folderWatched_ = false;
  bool polling_ = false;
  bool changedMeanwhile_ = false;
  std::optional<Clock::time_point> retryAt_;
  std::optional<Clock::time_point> pollAt_;
  std::vector<Fingerprint> seen_;
  std::vector<std::string> notices_;
  std::vector<std::string> said_;
};

}  // namespace zelto::foundation
