// Reads the host app's shared preferences into an entry; every failure has a fallback.
#pragma once

#include "model/ZeltoWidgetEntry.h"

namespace zelto {

// Information-dictionary key naming the shared suite, and the keys read from the store.
inline constexpr const char* kAppGroupIdentifierKey = "ZeltoAppGroupIdentifier";
inline constexpr const char* kRunningKey = "qorvexVPNRunning";
inline constexpr const char* kStrategyNameKey = "activeStrategyName";
inline constexpr const char* kDiagnosticsKey = "ZeltoDPI.lastDiagnostics.v1";
inline constexpr const char* kDefaultStrategyName = "ZeltoDPI";

ZeltoWidgetEntry loadCurrentEntry();

}  // namespace zelto
