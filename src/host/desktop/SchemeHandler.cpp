/*
 * Explains why the desktop's handler for a link scheme cannot start, by reading the same XDG files
 * that GIO reads. XdgFolders::current collects the config and data folders, the user's before the
 * system's, and the lowercased names in XDG_CURRENT_DESKTOP. brokenSchemeHandler gathers candidate
 * desktop-file ids: first the mimeapps.list defaults, then added associations, then entries whose
 * MimeType names the scheme's x-scheme-handler type. It reports on the first candidate that is not
 * hidden, either as a missing entry or with the first reason whyNotStarting finds. It returns
 * nothing when no candidate remains.
 */
#include "host/desktop/SchemeHandler.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "host/desktop/GLibString.h"

namespace zelto::desktop {
namespace {

constexpr const char* kGroup = "Desktop Entry";

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

KeyFile load(const std::filesystem::path& path) {
  KeyFile file(g_key_file_new());
  // A missing or unreadable file gives null, which callers skip.
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return {};
  return file;
}

// The ";"-separated list under `key` in `group`.
std::vector<std::string> list(GKeyFile* file, const char* group, const std::string& key) {
  std::vector<std::string> out;
  // A missing key gives null, which the loop guards against; empty items are dropped, so "a;;b;"
  // gives a and b.
  gchar** values = g_key_file_get_string_list(file, group, key.c_str(), nullptr, nullptr);
  for (gchar** value = values; value != nullptr && *value != nullptr; ++value) {
    if (**value != '\0') out.emplace_back(*value);
  }
  g_strfreev(values);
  return out;
}

// A missing key gives ""; localized reads the value for the current locale, such as Name[xx].
std::string text(GKeyFile* file, const char* key, bool localized = false) {
  GOwnedString value(localized ? g_key_file_get_locale_string(file, kGroup, key, nullptr, nullptr)
                               : g_key_file_get_string(file, kGroup, key, nullptr));
  return value ? value.get() : "";
}

bool found(const std::string& program) {
  return GOwnedString(g_find_program_in_path(program.c_str())) != nullptr;
}

// Why the entry cannot start, in the order GIO checks it.
std::string whyNotStarting(GKeyFile* file) {
  // A missing Type reads as "" and fails here too.
  if (text(file, "Type") != "Application") return "its Type is not Application";
  const std::string tryExec = text(file, "TryExec");
  if (!tryExec.empty() && !found(tryExec)) {
    return "its TryExec program '" + tryExec + "' is not found";
  }
  const std::string exec = text(file, "Exec");
  if (exec.empty()) return "it has no Exec line";
  gchar** words = nullptr;
  if (!g_shell_parse_argv(exec.c_str(), nullptr, &words, nullptr)) {
    return "its Exec line '" + exec + "' cannot be split into words";
  }
  const std::string program = words[0];
  g_strfreev(words);
  if (!found(program)) return "its program '" + program + "' is not found";
  // Every check passed, yet the entry was still not used.
  return "its desktop entry is not accepted";
}

}  // namespace

XdgFolders XdgFolders::current() {
  XdgFolders folders;
  folders.config.emplace_back(g_get_user_config_dir());
  for (const gchar* const* dir = g_get_system_config_dirs(); *dir != nullptr; ++dir) {
    folders.config.emplace_back(*dir);
  }
  folders.data.emplace_back(g_get_user_data_dir());
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    folders.data.emplace_back(*dir);
  }
  // A value of "A:B" gives the names a and b, each looked up before the plain mimeapps.list.
  if (const char* desktops = g_getenv("XDG_CURRENT_DESKTOP")) {
    gchar** names = g_strsplit(desktops, ":", -1);
    for (gchar** name = names; *name != nullptr; ++name) {
      GOwnedString lower(g_ascii_strdown(*name, -1));
      if (*lower != '\0') folders.desktops.emplace_back(lower.get());
    }
    g_strfreev(names);
  }
  return folders;
}

std::optional<BrokenHandler> brokenSchemeHandler(const std::string& scheme,
                                                 const XdgFolders& folders) {
  const std::string type = "x-scheme-handler/" + scheme;
  // The mimeapps.list files, in the order the desktop reads them.
  std::vector<std::filesystem::path> lists;
  const auto addLists = [&](const std::filesystem::path& dir) {
    for (const std::string& desktop : folders.desktops) {
      // For desktops a and b, each folder gives a-mimeapps.list, b-mimeapps.list, then
      // mimeapps.list.
      lists.push_back(dir / (desktop + "-mimeapps.list"));
    }
    lists.push_back(dir / "mimeapps.list");
  };
  for (const auto& dir : folders.config) addLists(dir);
  // In data folders the lists sit under applications.
  for (const auto& dir : folders.data) addLists(dir / "applications");
  // Defaults first, then added associations, then entries that name the type themselves.
  std::vector<std::string> ids;
  std::vector<std::string> added;
  for (const auto& path : lists) {
    const KeyFile file = load(path);
    if (!file) continue;
    for (auto& id : list(file.get(), "Default Applications", type)) ids.push_back(std::move(id));
    for (auto& id : list(file.get(), "Added Associations", type)) added.push_back(std::move(id));
  }
  // All added associations follow all the defaults, from every file.
  ids.insert(ids.end(), added.begin(), added.end());
  for (const auto& dir : folders.data) {
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    // With ec, a folder that is missing gives an empty loop instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "applications", ec)) {
      if (entry.path().extension() == ".desktop") entries.push_back(entry.path());
    }
    // Sorted so the order does not depend on how the folder is listed.
    std::sort(entries.begin(), entries.end());
    for (const auto& path : entries) {
      const KeyFile file = load(path);
      if (!file) continue;
      const auto types = list(file.get(), kGroup, "MimeType");
      if (std::find(types.begin(), types.end(), type) != types.end()) {
        // The id is the file name. Ids repeated across the steps are kept, since the first
        // candidate not hidden ends the search.
        ids.push_back(path.filename().string());
      }
    }
  }
  for (const std::string& id : ids) {
    // The first folder that holds the entry decides; a hidden entry is one deleted.
    KeyFile file;
    for (const auto& dir : folders.data) {
      // The user's data folder is searched first.
      if ((file = load(dir / "applications" / id))) break;
    }
    // A missing entry is reported, not skipped.
    if (!file) return BrokenHandler{id, id, "no desktop entry '" + id + "' is installed"};
    if (g_key_file_get_boolean(file.get(), kGroup, "Hidden", nullptr)) continue;
    std::string name = text(file.get(), "Name", true);
    // Without a Name, the id stands in for it.
    return BrokenHandler{id, name.empty() ? id : name, whyNotStarting(file.get())};
  }
  return std::nullopt;
}

}  // namespace zelto::desktop
