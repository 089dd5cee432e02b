/*
 * Turns environment variables into an ordered list of language tags and into the per-user
 * preferences folder. Every variable is read through a GetEnv function, so callers can supply the
 * environment; preferredLanguages alone uses the real one, and only when the host installs no
 * override. preferredLanguagesFromEnvironment picks the first non-empty of LC_ALL, LC_MESSAGES and
 * LANG, then takes LANGUAGE's colon list, falling back to that locale itself. Each candidate
 * passes through languageTagFromLocaleName and isLanguageTag. The folder comes from
 * ZELTO_PREFERENCES, else XDG_CONFIG_HOME, else HOME, else the password database.
 */
#include "host/foundation/Locale.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "host/foundation/Diagnostics.h"
#include "host/foundation/HostServices.h"

namespace zelto::foundation {
namespace {

// A missing getenv function and an unset variable both give an empty view, so callers treat
// "unset" and "set to empty" alike.
std::string_view env(const GetEnv& getenv, const char* name) {
  const char* value = getenv ? getenv(name) : nullptr;
  return value ? std::string_view(value) : std::string_view();
}

// Only the part before any codeset "." or modifier "@" is compared. "C.UTF-8" and "POSIX@x" count
// as C, and so does an empty base such as ".UTF-8" or no name at all.
bool isCLocale(std::string_view name) {
  const auto base = name.substr(0, name.find_first_of(".@"));
  return base.empty() || base == "C" || base == "POSIX";
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> Locale::preferredLanguages() {
  const auto& override = hostServices().preferredLanguages;
  if (override) return override();
  const GetEnv getenv = [](const char* name) { return std::getenv(name); };
  auto languages = preferredLanguagesFromEnvironment(getenv);
  // Names the first non-empty of the three variables, the same one
  // preferredLanguagesFromEnvironment chose. LANGUAGE is added only when some language was found,
  // since under a C locale it is ignored.
  diagnose([&] {
    std::string source;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      if (!env(getenv, name).empty()) {
        source = std::string(name) + "=" + std::string(env(getenv, name));
        break;
      }
    }
    if (source.empty()) source = "no LC_ALL, LC_MESSAGES or LANG";
    std::string list;
    for (const auto& language : languages) list += (list.empty() ? "" : ", ") + language;
    if (list.empty()) return "languages: none, from the locale (" + source + ")";
    const std::string_view language = env(getenv, "LANGUAGE");
    if (!language.empty()) source = "LANGUAGE=" + std::string(language) + ", " + source;
    return "languages: " + list + ", from the locale (" + source + ")";
  });
  return languages;
}

std::string languageTagFromLocaleName(std::string_view localeName) {
  if (isCLocale(localeName)) return {};
  // Example: "ru_RU.UTF-8@euro" is cut to "ru_RU" and becomes "ru-RU". The tag is not validated
  // here; callers check it with isLanguageTag.
  std::string tag(localeName.substr(0, localeName.find_first_of(".@")));
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::vector<std::string> preferredLanguagesFromEnvironment(const GetEnv& getenv) {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = env(getenv, name);
    if (!locale.empty()) break;
  }
  std::vector<std::string> languages;
  // With none of the three variables set, locale is empty and counts as C, so LANGUAGE is never
  // consulted.
  if (isCLocale(locale)) return languages;
  std::string_view list = env(getenv, "LANGUAGE");
  // Each colon-separated item is converted like a locale name. Empty items, C or POSIX, and items
  // with other characters fail isLanguageTag and are skipped. Example: "fr_CA.UTF-8::C:de" gives
  // {"fr-CA", "de"}.
  while (!list.empty()) {
    const auto colon = list.find(':');
    auto tag = languageTagFromLocaleName(list.substr(0, colon));
    if (isLanguageTag(tag)) languages.push_back(std::move(tag));
    // A trailing colon ends the loop cleanly: after "en:" the rest is empty.
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  // The locale itself is used only when LANGUAGE gave no valid tag.
  if (languages.empty()) {
    if (auto tag = languageTagFromLocaleName(locale); isLanguageTag(tag)) {
      languages.push_back(std::move(tag));
    }
  }
  return languages;
}

bool isLanguageTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  for (const char c : tag) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::vector<std::string> parseLanguageList(std::string_view commaSeparated) {
  std::vector<std::string> languages;
  while (true) {
    const auto comma = commaSeparated.find(',');
    const auto item = trimmed(commaSeparated.substr(0, comma));
    if (!item.empty()) languages.emplace_back(item);
    if (comma == std::string_view::npos) break;
    commaSeparated.remove_prefix(comma + 1);
  }
  return languages;
}

std::filesystem::path defaultPreferencesDirectory(const GetEnv& getenv) {
  const std::filesystem::path xdg(env(getenv, "XDG_CONFIG_HOME"));
  if (xdg.is_absolute()) return xdg / "zelto" / "Preferences";
  std::filesystem::path home(env(getenv, "HOME"));
  if (!home.is_absolute()) {
    // Reached only when HOME is unset or relative. If the lookup also fails, home keeps its value,
    // so the result can be relative. Example: with HOME unset it becomes
    // ".config/zelto/Preferences".
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  return home / ".config" / "zelto" / "Preferences";
}

std::filesystem::path preferencesDirectoryFromEnvironment(const GetEnv& getenv) {
  const std::filesystem::path configured(env(getenv, "ZELTO_PREFERENCES"));
  // An empty ZELTO_PREFERENCES counts as unset; a relative one is used as given.
  if (!configured.empty()) return configured;
  return defaultPreferencesDirectory(getenv);
}

}  // namespace zelto::foundation
