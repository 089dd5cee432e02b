/*
 * Keeps one process-wide HostServices in a function-local static that hostServices reads and
 * setHostServices replaces wholesale; the message prefix and preferences folder are derived from
 * it, and ScopedHostServices swaps it for a scope.
 */
#include "host/foundation/HostServices.h"

#include <cstdlib>
#include <utility>

#include "host/foundation/Locale.h"

namespace zelto::foundation {
namespace {

// The static is built on first use, so a read before any install sees default-constructed
// services.
HostServices& installed() {
  static HostServices services;
  return services;
}

}  // namespace

const HostServices& hostServices() { return installed(); }

void setHostServices(HostServices services) { installed() = std::move(services); }

std::string messagePrefix() {
  const std::string& name = hostServices().program.name;
  return name.empty() ? std::string() : name + ": ";
}

std::filesystem::path effectivePreferencesDirectory() {
  const auto& configured = hostServices().preferencesDirectory;
  if (!configured.empty()) return configured;
  return preferencesDirectoryFromEnvironment([](const char* name) { return std::getenv(name); });
}

// The old services are copied before the new ones are installed; nested scopes therefore restore
// in reverse order as they end.
ScopedHostServices::ScopedHostServices(HostServices services) : previous_(hostServices()) {
  setHostServices(std::move(services));
}

ScopedHostServices::~ScopedHostServices() { setHostServices(std::move(previous_)); }

}  // namespace zelto::foundation
