#include "host/foundation/PreferenceDomain.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "host/foundation/FileIO.h"

namespace zelto::foundation {

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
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
  if (!dictionary.dictionaryValue()) {
    if (error) *error = "a domain holds a dictionary";
    return false;
  }
  const auto bytes = PropertyListSerialization::dataWithPropertyList(dictionary, format, error);
  if (!bytes) return false;
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) {
      if (error) *error = "cannot create " + file.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  return writeFileAtomically(file, *bytes, error);
}

}  // namespace zelto::foundation
