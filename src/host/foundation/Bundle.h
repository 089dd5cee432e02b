// A bundle folder and its information dictionary (Info.plist) and string tables.
#pragma once

#include <filesystem>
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
  // The bundle at HostServices::bundlePath, read afresh on every call; always present.
  static Bundle mainBundle();

  std::optional<PropertyList> objectForInfoDictionaryKey(std::string_view key) const;
  const PropertyList& infoDictionary() const { return info_; }
  // CFBundleIdentifier when it is text.
  std::optional<std::string> bundleIdentifier() const;
  const std::filesystem::path& bundlePath() const { return path_; }

  // The entry for `key` in "<lang>.lproj/<table>.strings" ("Localizable" when `table` is empty):
  // the first preferred language with such a table, trying "ru-RU", "ru_RU", then "ru", then
  // Base.lproj and the development region's folder. Nothing when no table has the key.
  std::optional<std::string> localizedStringForKey(
      std::string_view key, std::string_view table,
      const std::vector<std::string>& preferredLanguages) const;

 private:
  Bundle(std::filesystem::path path, PropertyList info);
  static Bundle load(std::filesystem::path path);
  std::filesystem::path path_;
  PropertyList info_;
};

}  // namespace zelto::foundation
