// Process-wide services that the host installs at start and tests replace.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/foundation/Date.h"

namespace zelto::foundation {

struct HostServices {
  std::filesystem::path bundlePath;            // the extension bundle folder (ZeltoWidget.appex)
  std::filesystem::path preferencesDirectory;  // the folder of <domain>.plist files; empty: default
  std::function<Date()> clock;                 // empty: the system clock
  std::function<std::vector<std::string>()> preferredLanguages;  // empty: from the environment
  // Hears, one sentence at a time, where the host's answers came from and why a fallback was
  // taken (zelto-widget --verbose); empty: nobody listens.
  std::function<void(const std::string&)> diagnostics;
};

const HostServices& hostServices();
void setHostServices(HostServices services);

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
