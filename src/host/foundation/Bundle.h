// A bundle folder and its information dictionary (Info.plist) and string tables.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/foundation/PropertyList.h"

namespace zelto::foundation {

class Bundle {
 public:
  // Nothing when the path is not a folder. A missing or unreadable Info.plist, or one that is
  // not a dictionary, gives an empty information dictionary.
  static std::optional<Bundle> bundleWithPath(const std::filesystem::path& path);
  // The bundle at HostServices::bundlePath; always present. While a ScopedMainBundle for that
  // path lives it is the one held there; otherwise it is read afresh on every call.
  static Bundle mainBundle();

  std::optional<PropertyList> objectForInfoDictionaryKey(std::string_view key) const;
  const PropertyList& infoDictionary() const { return info_; }
  // CFBundleIdentifier when it is text.
  std::optional<std::string> bundleIdentifier() const;
  const std::filesystem::path& bundlePath() const { return path_; }

  // The entry for `key` in "<lang>.lproj/<table>.strings" ("Localizable" when `table` is empty):
  // the first preferred language with such a table, trying "ru-RU", "ru_RU", then "ru", then
  // Base.lproj and the development region's folder. Nothing when no table has the key. Each
  // table is read once for this bundle and its copies.
  std::optional<std::string> localizedStringForKey(
      std::string_view key, std::string_view table,
      const std::vector<std::string>& preferredLanguages) const;

 private:
  // String tables read so far, by file; nothing for one that cannot be read.
  using Tables = std::map<std::filesystem::path, std::optional<PropertyList>>;
  Bundle(std::filesystem::path path, PropertyList info);
  static Bundle load(std::filesystem::path path);
  const PropertyList* stringTable(const std::filesystem::path& file) const;
  std::filesystem::path path_;
  PropertyList info_;
  std::shared_ptr<Tables> tables_;
};

// Reads the main bundle once and serves it to every Bundle::mainBundle() call while it lives, so
// the host reads Info.plist and each string table once per request rather than once per look-up.
// Scopes nest; the innermost one is in force.
class ScopedMainBundle {
 public:
  ScopedMainBundle();
  ~ScopedMainBundle();
  ScopedMainBundle(const ScopedMainBundle&) = delete;
  ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;

 private:
  const Bundle held_;
  const Bundle* previous_;
};

}  // namespace zelto::foundation
