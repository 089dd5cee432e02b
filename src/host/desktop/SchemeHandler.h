// Which desktop entry is registered for a link's scheme when GIO offers none: GIO passes over an
// entry that cannot start (its program is missing, say), and whoever registered it needs to hear
// which one and why rather than that nothing is registered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelto::desktop {

// The folders the desktop's associations are read from, most important first.
struct XdgFolders {
  std::vector<std::filesystem::path> config;  // XDG_CONFIG_HOME, then XDG_CONFIG_DIRS
  std::vector<std::filesystem::path> data;    // XDG_DATA_HOME, then XDG_DATA_DIRS
  std::vector<std::string> desktops;          // XDG_CURRENT_DESKTOP's names, in lower case
  static XdgFolders current();
};

struct BrokenHandler {
  std::string id;      // the desktop entry's id, such as "handler.desktop"
  std::string name;    // its Name, or the id when it has none
  std::string reason;  // why it cannot start
};

// The entry registered for `scheme` (as the default or by its MimeType), with why it cannot
// start; nothing when no entry is registered, or none that is not hidden.
std::optional<BrokenHandler> brokenSchemeHandler(const std::string& scheme,
                                                 const XdgFolders& folders);

}  // namespace zelto::desktop
