// Process-wide services that the host installs at start and tests replace.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/foundation/Date.h"

namespace zelto::foundation {

// Which program the host is serving as: the app that starts it names it, so that the host itself
// knows no program or bundle by name.
struct ProgramIdentity {
  std::string name;              // starts each of the program's messages, and names it in help
  std::string bundleFolderName;  // the extension bundle folder looked for beside the program
};

struct HostServices {
  ProgramIdentity program;
  std::filesystem::path bundlePath;            // the extension bundle folder
  std::filesystem::path preferencesDirectory;  // the folder of <domain>.plist files; empty: default
  std::function<Date()> clock;                 // empty: the system clock
  std::function<std::vector<std::string>()> preferredLanguages;  // empty: from the environment
  // Hears, one sentence at a time, where the host's answers came from and why a fallback was
  // taken (--verbose); empty: nobody listens.
  std::function<void(const std::string&)> diagnostics;
};

const HostServices& hostServices();
void setHostServices(HostServices services);

// What each of the program's messages starts with: "NAME: ", or nothing when no program name
// is installed.
std::string messagePrefix();

// The preferences folder in force: the installed one, else ZELTO_PREFERENCES, else the default.
std::filesystem::path effectivePreferencesDirectory();

// Installs services for a scope and restores the previous ones when it ends.
class ScopedHostServices {
 public:
  explicit ScopedHostServices(HostServices services);
  ~ScopedHostServices();
  ScopedHostServices(const ScopedHostServices&) = delete;
  ScopedHostServices& operator=(const ScopedHostServices&) = delete;

 private:
  HostServices previous_;
};

}  // namespace zelto::foundation
