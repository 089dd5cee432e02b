// The user's preferred languages and the per-user folders derived from the environment.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::foundation {

using GetEnv = std::function<const char*(const char*)>;

struct Locale {
  // Most preferred first: the host's override when installed, else the environment.
  static std::vector<std::string> preferredLanguages();
};

// LANGUAGE (a colon list, ignored under the C or POSIX locale), else the locale of LC_ALL,
// LC_MESSAGES or LANG; "ru_RU.UTF-8" becomes "ru-RU"; C, POSIX or nothing give an empty list.
std::vector<std::string> preferredLanguagesFromEnvironment(const GetEnv& getenv);

// A locale name as a language tag: codeset and modifier dropped, "_" to "-"; empty for C/POSIX.
std::string languageTagFromLocaleName(std::string_view localeName);

// "ru-RU, en" -> {"ru-RU", "en"}: comma separated, blanks trimmed, empty items dropped.
std::vector<std::string> parseLanguageList(std::string_view commaSeparated);

// Language tags name folders of the bundle, so only letters, digits, "-" and "_" are tags
// (at most 64 of them): nothing else can reach outside the bundle.
bool isLanguageTag(std::string_view tag);

// $XDG_CONFIG_HOME/zelto/Preferences (when absolute), else $HOME/.config/zelto/Preferences
// (when HOME is absolute; a relative one is ignored, as a relative XDG_CONFIG_HOME is).
std::filesystem::path defaultPreferencesDirectory(const GetEnv& getenv);

// ZELTO_PREFERENCES when set and not empty, else defaultPreferencesDirectory.
std::filesystem::path preferencesDirectoryFromEnvironment(const GetEnv& getenv);

}  // namespace zelto::foundation
