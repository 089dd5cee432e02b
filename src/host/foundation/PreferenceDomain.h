// Preference domains on disk: one property-list file "<name>.plist" per domain in a folder.
#pragma once

#include <cstddef>
#include <filesystem>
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

// Writes the dictionary atomically, creating the folder when it is missing.
bool writePreferenceDomain(const std::filesystem::path& file, const PropertyList& dictionary,
                           PropertyListFormat format, std::string* error);

}  // namespace zelto::foundation
