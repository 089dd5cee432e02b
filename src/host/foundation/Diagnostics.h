// Explanations for the host's --verbose: where the host's answers came from and why each
// fallback was taken. They cost nothing unless a listener is installed in HostServices.
#pragma once

#include <string>

#include "host/foundation/HostServices.h"
#include "host/foundation/PropertyList.h"

namespace zelto::foundation {

// Tells the diagnostics listener, if any, what `describe()` says; `describe` runs only then.
template <typename Describe>
void diagnose(Describe&& describe) {
  if (const auto& listener = hostServices().diagnostics) listener(describe());
}

// A value's type and, for short scalars, the value: "text \"Balanced\"", "data (12 bytes)".
std::string describeValue(const PropertyList& value);

}  // namespace zelto::foundation
