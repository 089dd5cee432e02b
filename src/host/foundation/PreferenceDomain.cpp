#include "host/foundation/PreferenceDomain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "host/foundation/FileIO.h"

namespace zelto::foundation {

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isDomainName(std::string_view name) {
  return isPlainFileName(name) && name.size() <= kMaxDomainNameBytes;
}

std::filesystem::path preferenceDomainPath(const std::filesystem::path& folder,
                                           std::string_view domain) {
  return folder / (std::string(domain) + ".plist");
}

PreferenceDomainContents readPreferenceDomain(const std::filesystem::path& file) {
  PreferenceDomainContents contents;
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) return contents;
  contents.state = PreferenceDomainState::unreadable;
  std::string error;
  const auto bytes = readRegularFileData(file, kMaxPreferenceFileBytes, &error);
  if (!bytes) {
    contents.error = error;
    return contents;
  }
  const bool binary = bytes->stringView().starts_with("bplist");
  // The store's data values are views into the file's bytes, which are not copied again.
  auto value = PropertyListSerialization::propertyListWithData(*bytes, &error);
  if (!value) {
    contents.error = error;
  } else if (!value->dictionaryValue()) {
    contents.error = "not a dictionary";
  } else {
    contents.state = PreferenceDomainState::loaded;
    contents.format = binary ? PropertyListFormat::binary : PropertyListFormat::xml;
    contents.values = std::move(*value);
  }
  return contents;
}

bool writePreferenceDomain(const std::filesystem::path& file, const PropertyList& dictionary,
                           PropertyListFormat format, std::string* error) {
  const auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  if (!dictionary.dictionaryValue()) return fail("a domain holds a dictionary");
  const auto bytes = PropertyListSerialization::dataWithPropertyList(dictionary, format, error);
  if (!bytes) return false;
  if (bytes->size() > kMaxPreferenceFileBytes) {
    return fail("the domain would be larger than " + std::to_string(kMaxPreferenceFileBytes) +
                " bytes, more than can be read; nothing was changed");
  }
  std::string unreadable;
  if (!PropertyListSerialization::propertyListWithData(*bytes, &unreadable)) {
    return fail("the domain would be unreadable (" + unreadable + "); nothing was changed");
  }
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  }
  return writeFileAtomically(file, *bytes, error, FileDurability::flushed, SpecialTargets::refuse);
}

std::optional<PreferenceDomainLock> PreferenceDomainLock::acquire(const std::filesystem::path& file,
                                                                  std::string* error) {
  const auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return std::nullopt;
  };
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      if (error) *error = "cannot create " + file.parent_path().string() + ": " + ec.message();
      return std::nullopt;
    }
  }
  const auto lockFile =
      file.parent_path() / std::string(".").append(file.filename().string()).append(".lock");
  const int fd =
      ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return fail("cannot open the lock file " + lockFile.string());
  int status = 0;
  while ((status = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (status != 0) {
    const auto result = fail("cannot lock " + lockFile.string());
    ::close(fd);
    return result;
  }
  return PreferenceDomainLock(fd);
}

PreferenceDomainLock::~PreferenceDomainLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zelto::foundation
