// Preference domains on disk: one property-list file "<name>.plist" per domain in a folder.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/foundation/FileDescriptor.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/PropertyList.h"
#include "host/foundation/PropertyListSerialization.h"
#include "host/foundation/Utf8.h"

namespace zelto::foundation {

// Larger domain files are not read (nor values written from larger files).
inline constexpr std::size_t kMaxPreferenceFileBytes = std::size_t{256} << 20;

// True when `name` can only name a file inside the folder: not empty, not "." or "..", and
// free of "/" and NUL.
bool isPlainFileName(std::string_view name);

// The longest domain name, in bytes: its temporary file ".<name>.plist.XXXXXX" must still be a
// legal file name (255 bytes), so every name that can be read can also be written.
inline constexpr std::size_t kMaxDomainNameBytes = 255 - 14;

// A plain file name of at most kMaxDomainNameBytes, in valid UTF-8 without control characters
// (so that a listing of domains shows each as one true name): the one rule for the readers and
// the tool.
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
  // Unreadable only because what the file holds is not a dictionary property list: its bytes
  // were read. False when the file could not be opened or read at all.
  bool notADictionary = false;
  FileIdentity identity;  // the file that was read (after links), or none when missing
};

PreferenceDomainContents readPreferenceDomain(const std::filesystem::path& file);

// The file a change of `domain` in `folder` reads and replaces: the domain's path with its
// symbolic links followed. A link that leads out of the folder is followed only when the caller
// owns it, so a link planted by another user never makes a change land elsewhere.
std::optional<std::filesystem::path> resolvePreferenceDomainFile(
    const std::filesystem::path& folder, std::string_view domain, std::string* error);

// Writes the dictionary atomically, creating the folder when it is missing. What would be
// written is read back first with the reader's own limits (size, values, depth, text), so a
// write that would leave a domain nobody can read is refused and changes nothing. The domain
// file must be a regular file or missing (a symbolic link to one is followed). With
// `expected`, the file must still be that one.
bool writePreferenceDomain(const std::filesystem::path& file, const PropertyList& dictionary,
                           PropertyListFormat format, std::string* error,
                           const std::optional<FileIdentity>& expected = std::nullopt);

// An exclusive advisory lock on the folder that holds a domain file, held by every
// read-modify-write of a domain in it so that no change is lost. The folder itself is locked,
// so nothing but domains is ever created in it, and a lock taken by another user (root
// included) ends with the process that took it. Readers never take it, since writes replace
// domain files atomically.
class PreferenceDomainLock {
 public:
  // Tries at once, then (calling `waiting` once) until `wait` has passed. Nothing, with
  // `error`, when the folder cannot be opened or the wait ran out.
  static std::optional<PreferenceDomainLock> acquire(const std::filesystem::path& folder,
                                                     std::chrono::milliseconds wait,
                                                     const std::function<void()>& waiting,
                                                     std::string* error);

 private:
  explicit PreferenceDomainLock(FileDescriptor folder) : folder_(std::move(folder)) {}
  FileDescriptor folder_;  // locked while it is open
};

// One change of a domain: the file is resolved once, its folder locked, the file read, and the
// same file replaced, only while it is still the one that was read.
class PreferenceDomainChange {
 public:
  struct Options {
    std::chrono::milliseconds lockWait{5000};
    std::function<void()> waiting;  // called once when the lock is not free at once
    bool createFolder = true;       // else a missing folder means a missing domain
  };

  static std::optional<PreferenceDomainChange> begin(const std::filesystem::path& folder,
                                                     std::string_view domain,
                                                     const Options& options, std::string* error);

  const std::filesystem::path& file() const { return file_; }
  const PreferenceDomainContents& contents() const { return contents_; }

  // Writes the dictionary over the file that was read, in `format`.
  bool replace(const PropertyList& dictionary, PropertyListFormat format, std::string* error);
  // Removes the domain's own path (a link, not what it leads to).
  bool remove(std::string* error);

 private:
  PreferenceDomainChange(std::filesystem::path path, std::filesystem::path file,
                         std::optional<PreferenceDomainLock> lock)
      : path_(std::move(path)), file_(std::move(file)), lock_(std::move(lock)) {}

  std::filesystem::path path_;  // in the folder
  std::filesystem::path file_;  // where its links lead
  std::optional<PreferenceDomainLock> lock_;
  PreferenceDomainContents contents_;
};

}  // namespace zelto::foundation
