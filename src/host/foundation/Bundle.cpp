/*
 * Reads a bundle folder's Info.plist into a dictionary and looks up localized text in per-language
 * ".strings" tables, reporting each fallback to the diagnostics listener. load reads Info.plist
 * through readDictionary, and the Bundle keeps that dictionary plus a shared cache of string
 * tables, so copies of a bundle reuse every table already read. mainBundle serves the bundle held
 * by the innermost ScopedMainBundle when its path still matches the host's bundle path; otherwise
 * it reads the bundle again. localizedStringForKey builds an ordered list of candidate table files
 * and asks stringTable for each, which reads a file at most once per cache.
 */
#include "host/foundation/Bundle.h"

#include <system_error>
#include <utility>

#include "host/foundation/Diagnostics.h"
#include "host/foundation/FileIO.h"
#include "host/foundation/HostServices.h"
#include "host/foundation/Locale.h"
#include "host/foundation/PropertyListSerialization.h"

namespace zelto::foundation {
namespace {

// A cap of 16 MiB on any Info.plist or string table; a larger file fails the read and so counts as
// empty.
constexpr std::size_t kMaxInfoBytes = std::size_t{16} << 20;

// Gives the parsed file only when it reads and parses as a dictionary; every failure gives
// nothing, plus a diagnostic when a listener is installed.
std::optional<PropertyList> readDictionary(const std::filesystem::path& file) {
  std::string error;
  const auto bytes = readRegularFile(file, kMaxInfoBytes, &error);
  if (!bytes) {
    // A table that is not there is no news; one that is there but cannot be read is.
    diagnose([&] {
      std::error_code ec;
      // An Info.plist is always reported, even when it is absent; any other file that does not
      // exist produces an empty description for the listener.
      return std::filesystem::exists(file, ec) || file.filename() == "Info.plist"
                 ? file.string() + ": not read (" + error + "), so it counts as empty"
                 : std::string();
    });
    return std::nullopt;
  }
  auto value = PropertyListSerialization::propertyListWithData(*bytes, &error);
  // A file that parses but holds something other than a dictionary is refused just like one that
  // fails to parse.
  if (!value || !value->dictionaryValue()) {
    diagnose([&] {
      return file.string() + ": " + (value ? "not a dictionary" : error) +
             ", so it counts as empty";
    });
    return std::nullopt;
  }
  return value;
}

bool isRegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

// "ru-RU" -> "ru-RU.lproj", "ru_RU.lproj", "ru.lproj".
std::vector<std::string> folderNamesFor(const std::string& tag) {
  std::vector<std::string> names;
  // A language that fails isLanguageTag yields no folder names, so the caller skips it.
  if (!isLanguageTag(tag)) return names;
  // Drops empty and repeated names. For "ru", the tag, its underscored form and its prefix are all
  // "ru", so only "ru.lproj" is kept.
  auto add = [&](std::string name) {
    if (name.empty()) return;
    name += ".lproj";
    for (const auto& seen : names) {
      if (seen == name) return;
    }
    names.push_back(std::move(name));
  };
  add(tag);
  std::string underscored = tag;
  for (char& c : underscored) {
    if (c == '-') c = '_';
  }
  add(underscored);
  // The prefix runs up to the first '-' or '_'; with neither present, find_first_of gives npos and
  // substr keeps the whole tag.
  add(tag.substr(0, tag.find_first_of("-_")));
  return names;
}

// The bundle of the innermost ScopedMainBundle, if any.
const Bundle* heldMainBundle = nullptr;

}  // namespace

// Each bundle built here starts with its own empty table cache; copies share it through the
// shared_ptr.
Bundle::Bundle(std::filesystem::path path, PropertyList info)
    : path_(std::move(path)), info_(std::move(info)), tables_(std::make_shared<Tables>()) {}

Bundle Bundle::load(std::filesystem::path path) {
  // An empty path gives an empty information dictionary without touching the disk.
  auto info = path.empty() ? std::nullopt : readDictionary(path / "Info.plist");
  return Bundle(std::move(path), info ? std::move(*info) : PropertyList());
}

std::optional<Bundle> Bundle::bundleWithPath(const std::filesystem::path& path) {
  std::error_code ec;
  // An error while checking the path counts as "not a folder".
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  return load(path);
}

Bundle Bundle::mainBundle() {
  const auto& path = hostServices().bundlePath;
  // The path is compared so that a held bundle is not served after hostServices().bundlePath has
  // changed.
  if (heldMainBundle && heldMainBundle->bundlePath() == path) return *heldMainBundle;
  return load(path);
}

// held_ is initialised before previous_ (declaration order), so the mainBundle() call here still
// sees the outer scope's bundle before exchange installs this one.
ScopedMainBundle::ScopedMainBundle()
    : held_(Bundle::mainBundle()), previous_(std::exchange(heldMainBundle, &held_)) {}

// Restoring the outer pointer assumes scopes end in the reverse order of their creation, as
// automatic objects do.
ScopedMainBundle::~ScopedMainBundle() { heldMainBundle = previous_; }

std::optional<PropertyList> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
  const PropertyList* value = info_.find(key);
  // Every look-up is reported, found or not.
  diagnose([&] {
    return "Info.plist: " + std::string(key) + " is " + (value ? describeValue(*value) : "missing");
  });
  if (value) return *value;
  return std::nullopt;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const PropertyList* value = info_.find("CFBundleIdentifier");
  // An identifier that is present but not text gives nothing.
  return value ? value->stringValue() : std::nullopt;
}

// Failed reads are cached as nothing too, so an unreadable table is not retried; the cache can
// change inside this const method because it sits behind a shared_ptr.
const PropertyList* Bundle::stringTable(const std::filesystem::path& file) const {
  auto found = tables_->find(file);
  if (found == tables_->end()) found = tables_->emplace(file, readDictionary(file)).first;
  return found->second ? &*found->second : nullptr;
}

std::optional<std::string> Bundle::localizedStringForKey(
    std::string_view key, std::string_view table,
    const std::vector<std::string>& preferredLanguages) const {
  // A bundle without a path has no string tables.
  if (path_.empty()) return std::nullopt;
  const std::string fileName = std::string(table.empty() ? "Localizable" : table) + ".strings";
  std::vector<std::filesystem::path> tables;
  // Only the first language with any existing table contributes, and only its first matching
  // folder. With ["fr-CA", "de"], if fr.lproj has the table but no fr-CA or fr_CA folder does,
  // fr.lproj is used and "de" is never tried, even when fr.lproj lacks the key.
  for (const auto& language : preferredLanguages) {
    for (const auto& folder : folderNamesFor(language)) {
      if (isRegularFile(path_ / folder / fileName)) {
        tables.push_back(path_ / folder / fileName);
        break;
      }
    }
    if (!tables.empty()) break;
  }
  // Base.lproj and then the development region's folder are always tried after the preferred
  // table, even when a file does not exist; a missing file fails to read and is skipped.
  tables.push_back(path_ / "Base.lproj" / fileName);
  // The development region is used only when it is text and a valid language tag.
  if (const PropertyList* region = info_.find("CFBundleDevelopmentRegion")) {
    if (auto name = region->stringValue(); name && isLanguageTag(*name)) {
      tables.push_back(path_ / (*name + ".lproj") / fileName);
    }
  }
  for (const auto& file : tables) {
    const PropertyList* strings = stringTable(file);
    if (!strings) continue;
    if (const PropertyList* entry = strings->find(key)) {
      // An entry that is not text is passed over, and the later tables are still searched.
      if (auto text = entry->stringValue()) {
        diagnose(
            [&] { return std::string("\"").append(key) + "\" is translated by " + file.string(); });
        return text;
      }
    }
  }
  diagnose([&] {
    std::string languages;
    for (const auto& language : preferredLanguages) {
      languages += (languages.empty() ? "" : ", ") + language;
    }
    return std::string("\"").append(key) +
           "\" stays as it is: no string table for the languages (" +
           (languages.empty() ? "none" : languages) + ") nor the development region has it";
  });
  return std::nullopt;
}

}  // namespace zelto::foundation
