/*
 * Reads, writes and locks preference domain files. A change goes through
 * PreferenceDomainChange::begin, which resolves the domain path's symbolic links once, then locks
 * the folder holding the resolved file, then reads it while recording the file's identity. replace
 * and remove check that identity, so a file swapped in meanwhile is neither overwritten nor
 * removed. The lock stays with the change object for as long as it keeps it.
 */
#include "host/foundation/PreferenceDomain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>

#include "host/foundation/FileIO.h"
#include "host/foundation/Utf8.h"

namespace zelto::foundation {

bool isPlainFileName(std::string_view name) {
  // The two-byte view makes find_first_of look for NUL as well. A plain "/\0" literal would end at
  // the NUL and search only for "/".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isDomainName(std::string_view name) {
  return isPlainFileName(name) && name.size() <= kMaxDomainNameBytes && isPrintableText(name);
}

std::filesystem::path preferenceDomainPath(const std::filesystem::path& folder,
                                           std::string_view domain) {
  return folder / (std::string(domain) + ".plist");
}

PreferenceDomainContents readPreferenceDomain(const std::filesystem::path& file) {
  PreferenceDomainContents contents;
  struct stat info {};
  // Only a path that does not exist gives a missing domain. Any other lstat failure, such as
  // EACCES, falls through to the read below and is reported as unreadable.
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) return contents;
  contents.state = PreferenceDomainState::unreadable;
  std::string error;
  const auto bytes = readRegularFileData(file, kMaxPreferenceFileBytes, &error, &contents.identity);
  if (!bytes) {
    contents.error = error;
    return contents;
  }
  // Set before parsing, so every failure from here on means the bytes were read but held no
  // dictionary; it is cleared only on success.
  contents.notADictionary = true;
  // The format is judged by the "bplist" prefix alone; any other file that parses is recorded as
  // xml.
  const bool binary = bytes->stringView().starts_with("bplist");
  // The store's data values are views into the file's bytes, which are not copied again.
  auto value = PropertyListSerialization::propertyListWithData(*bytes, &error);
  if (!value) {
    contents.error = error;
  } else if (!value->dictionaryValue()) {
    contents.error = "not a dictionary";
  } else {
    contents.state = PreferenceDomainState::loaded;
    contents.notADictionary = false;
    contents.format = binary ? PropertyListFormat::binary : PropertyListFormat::xml;
    contents.values = std::move(*value);
  }
  return contents;
}

bool writePreferenceDomain(const std::filesystem::path& file, const PropertyList& dictionary,
                           PropertyListFormat format, std::string* error,
                           const std::optional<FileIdentity>& expected) {
  const auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (!dictionary.dictionaryValue()) return fail("a domain holds a dictionary");
  std::string unstorable;
  const auto bytes =
      PropertyListSerialization::dataWithPropertyList(dictionary, format, &unstorable);
  if (!bytes) return fail(unstorable + "; nothing was changed");
  if (bytes->size() > kMaxPreferenceFileBytes) {
    return fail("the domain would be larger than " + std::to_string(kMaxPreferenceFileBytes) +
                " bytes, more than can be read; nothing was changed");
  }
  std::string unreadable;
  // Parsing the serialized bytes with the reader catches values the writer accepts but the reader
  // would refuse. This happens before any folder or file is touched.
  if (!PropertyListSerialization::propertyListWithData(*bytes, &unreadable)) {
    return fail("the domain would be unreadable (" + unreadable + "); nothing was changed");
  }
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  }
  AtomicWriteOptions options{FileDurability::flushed, SpecialTargets::refuse, true, expected};
  // The file that was read is the one replaced: a link put in its place since is not followed.
  if (expected) options.followLinks = false;
  return writeFileAtomically(file, *bytes, options, error);
}

std::optional<std::filesystem::path> resolvePreferenceDomainFile(
    const std::filesystem::path& folder, std::string_view domain, std::string* error) {
  const auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  std::error_code ec;
  // Errors here are not checked, and ec is reused by the calls below.
  const auto home = std::filesystem::weakly_canonical(folder, ec);
  std::filesystem::path path = preferenceDomainPath(folder, domain);
  // The bound stops link cycles. Example: two links naming each other fail after 40 hops with the
  // "too many levels" message.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    // A path that is not a link, or does not exist yet (a new domain), is the final file.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    const auto next = std::filesystem::read_symlink(path, ec);
    if (ec) return fail(path.string() + ": cannot read the symbolic link: " + ec.message());
    // A relative target is taken relative to the link's own folder.
    const auto target = next.is_absolute() ? next : path.parent_path() / next;
    const auto targetFolder = std::filesystem::weakly_canonical(
        target.has_parent_path() ? target.parent_path() : std::filesystem::path("."), ec);
    // A link owned by the effective user is followed anywhere. Another user's link is followed
    // only when its target's canonical folder equals the preferences folder's; a target folder
    // that cannot be canonicalized counts as leading out.
    if (info.st_uid != ::geteuid() && (ec || targetFolder != home)) {
      return fail(path.string() +
                  ": is a symbolic link of another user that leads out of the preferences "
                  "folder; refusing to follow it");
    }
    path = target;
  }
  return fail(preferenceDomainPath(folder, domain).string() +
              ": too many levels of symbolic links");
}

namespace {

// Example: 5000 ms gives "5 seconds", 1500 gives "1.5 seconds" and 1000 gives "1 second".
std::string seconds(std::chrono::milliseconds wait) {
  char buffer[32];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(wait.count()) / 1000.0);
  return std::string(buffer, end.ptr) + (wait == std::chrono::seconds(1) ? " second" : " seconds");
}

}  // namespace

std::optional<PreferenceDomainLock> PreferenceDomainLock::acquire(
    const std::filesystem::path& folder, std::chrono::milliseconds wait,
    const std::function<void()>& waiting, std::string* error) {
  const auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return std::nullopt;
  };
  // An empty folder path means the current directory.
  const auto name = folder.empty() ? std::filesystem::path(".") : folder;
  FileDescriptor folderFd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid())
    return fail(name.string() + ": cannot open the folder to lock it: " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool told = false;
  auto pause = std::chrono::milliseconds(1);
  // Non-blocking attempts let the loop keep its own deadline. EINTR retries at once, EWOULDBLOCK
  // waits, and any other error fails.
  while (::flock(folderFd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    if (reason == EINTR) continue;
    if (reason != EWOULDBLOCK) {
      return fail(name.string() + ": cannot lock the folder: " + std::strerror(reason));
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return fail("another change of a domain in " + name.string() + " still held its lock after " +
                  seconds(wait) + "; nothing was changed");
    }
    if (!told && waiting) waiting();
    told = true;
    // Each sleep is cut short at the deadline. Pauses double from 1 ms and cap at 10 ms: 1, 2, 4,
    // 8, 10, 10, and so on.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
  return PreferenceDomainLock(std::move(folderFd));
}

std::optional<PreferenceDomainChange> PreferenceDomainChange::begin(
    const std::filesystem::path& folder, std::string_view domain, const Options& options,
    std::string* error) {
  // Links are resolved before locking, so the lock is taken on the folder that actually holds the
  // target file.
  auto file = resolvePreferenceDomainFile(folder, domain, error);
  if (!file) return std::nullopt;
  std::error_code ec;
  if (options.createFolder) {
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      if (error) *error = "cannot create " + folder.string() + ": " + ec.message();
      return std::nullopt;
    }
  }
  PreferenceDomainChange change(preferenceDomainPath(folder, domain), *file, std::nullopt);
  const auto holder = file->has_parent_path() ? file->parent_path() : std::filesystem::path(".");
  // Without createFolder, a missing holding folder returns an unlocked change. Its contents stay
  // default: a missing, empty domain.
  if (!options.createFolder && !std::filesystem::is_directory(holder, ec)) return change;
  change.lock_ = PreferenceDomainLock::acquire(holder, options.lockWait, options.waiting, error);
  if (!change.lock_) return std::nullopt;
  // The read happens under the lock, so no other locked change can write between this read and
  // replace.
  change.contents_ = readPreferenceDomain(change.file_);
  return change;
}

bool PreferenceDomainChange::replace(const PropertyList& dictionary, PropertyListFormat format,
                                     std::string* error) {
  // Passing the identity that was read makes the write refuse a file replaced since.
  return writePreferenceDomain(file_, dictionary, format, error, contents_.identity);
}

bool PreferenceDomainChange::remove(std::string* error) {
  if (currentFileIdentity(file_) != contents_.identity) {
    if (error)
      *error = "the file was replaced by another while it was changed; nothing was changed";
    return false;
  }
  // path_, not file_, is unlinked, so a link in the folder goes and its target stays. The identity
  // check above is on file_.
  if (::unlink(path_.c_str()) != 0) {
    if (error) *error = std::string("cannot remove: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zelto::foundation
