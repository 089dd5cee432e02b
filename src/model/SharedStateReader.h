// Reads the host app's shared preferences into an entry; every failure has a fallback.
#pragma once

#include <cstddef>

#include "model/ZeltoWidgetEntry.h"

namespace zelto {

// Information-dictionary key naming the shared suite, and the keys read from the store.
inline constexpr const char* kAppGroupIdentifierKey = "ZeltoAppGroupIdentifier";
inline constexpr const char* kRunningKey = "qorvexVPNRunning";
inline constexpr const char* kStrategyNameKey = "activeStrategyName";
inline constexpr const char* kDiagnosticsKey = "ZeltoDPI.lastDiagnostics.v1";
// The card shows a few kilobytes of the name at most (one line, cut by the renderer); a longer
// name is cut well past that when it is read, so a huge one costs no more than a long one.
inline constexpr std::size_t kMaxStrategyNameBytes = 64 * 1024;
inline constexpr const char* kDefaultStrategyName = "ZeltoDPI";

ZeltoWidgetEntry loadCurrentEntry();

}  // namespace zelto
