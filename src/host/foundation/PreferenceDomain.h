// Preference domains on disk: one property-list file "<name>.plist" per domain in a folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/foundation/PropertyList.h"
#include "host/foundation/PropertyListSerialization.h"

namespace zelto::foundation {

// Larger domain files are not read (nor values written from larger files).
inline constexpr std::size_t kMaxPreferenceFileBytes = std::size_t{256} << 20;

// True when `name` can only name a file inside the folder: not empty, not "." or "..", and
// free of "/" and NUL.
bool isPlainFileName(std::string_view name);

// The longest domain name, in bytes: its temporary file ".<name>.plist.XXXXXX" must still be a
// legal file name (255 bytes), so every name that can be read can also be written.
inline constexpr std::size_t kMaxDomainNameBytes = 255 - 14;

// A plain file name of at most kMaxDomainNameBytes: the one rule for the readers and the tool.
bool isDomainName(std::string_view name);

std::filesystem::path preferenceDomainPath(const std::filesystem::path& folder,
                                           std::string_view domain);

enum class PreferenceDomainState {
  missing,     // no file: an empty domain
  loaded,      // a dictionary property list
  unreadable,  // there is something, but not a dictionary property list in a regular file
};

struct PreferenceDomainContents {
  PreferenceDomainState state = PreferenceDomainState::missing;
  PropertyList values;  // always a dictionary; empty unless loaded
  std::string error;    // why it is unreadable
  PropertyListFormat format = PropertyListFormat::binary;  // of the file, when loaded
};

PreferenceDomainContents readPreferenceDomain(const std::filesystem::path& file);

// Writes the dictionary atomically, creating the folder when it is missing. What would be
// written is read back first with the reader's own limits (size, values, depth, text), so a
// write that would leave a domain nobody can read is refused and changes nothing. The domain
// file must be a regular file or missing (a symbolic link to one is followed).
bool writePreferenceDomain(const std::filesystem::path& file, const PropertyList& dictionary,
                           PropertyListFormat format, std::string* error);

// An exclusive advisory lock on a domain, held by every read-modify-write of it so that no
// change is lost. It is a lock file beside the domain (".<name>.plist.lock"), never removed;
// readers never take it, since writes replace the domain file atomically.
class PreferenceDomainLock {
 public:
  // Waits for the lock; nothing (with `error`) when the lock file cannot be made.
  static std::optional<PreferenceDomainLock> acquire(const std::filesystem::path& file,
                                                     std::string* error);
  PreferenceDomainLock(PreferenceDomainLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PreferenceDomainLock& operator=(PreferenceDomainLock&&) = delete;
  PreferenceDomainLock(const PreferenceDomainLock&) = delete;
  ~PreferenceDomainLock();

 private:
  explicit PreferenceDomainLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zelto::foundation
